import pytest

import emulator
import handoff
from build_outputs import DEMO_IMAGE


@pytest.fixture(params=emulator.FIRMWARES)
def firmware(request):
    """A test that takes this runs once on each firmware."""
    return request.param


@pytest.fixture
def start(tmp_path):
    """Starts an image on a machine, and gives what emulator.run gives."""
    def run(image=DEMO_IMAGE, **machine):
        result = emulator.run(image, emulator.Machine(**machine), tmp_path)
        print(result.console)  # Shown when the test fails.
        assert not result.hung
        return result

    yield run
    # These are large, and pytest keeps the folders of its last few runs.
    for name in ("ram", "variables.fd"):
        (tmp_path / name).unlink(missing_ok=True)


@pytest.fixture
def boot(start):
    """Boots into the kernel, and gives what it received, checked for consistency."""
    return lambda *image, **machine: handoff.receive(start(*image, **machine))
