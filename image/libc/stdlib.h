// libfdt's header includes this one, and needs nothing from it.
#pragma once
