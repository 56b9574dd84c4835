#!/usr/bin/python3
"""Fills a kernel's first instructions up to a large kernel with bytes that compress like code."""

import random
import sys
from pathlib import Path

SIZE = 75_759_616
BLOCK_SIZE = 1 << 20  # Far beyond DEFLATE's window, so repeating it helps the compressor nothing.


def skewed_choices(generator, items, count):
    """A few items are common and most are rare."""
    return generator.choices(items, [1 / (rank + 3) for rank in range(len(items))], k=count)


def code_like_block():
    """Four-byte words from a vocabulary, in short idioms that recur."""
    generator = random.Random(1)
    columns = [skewed_choices(generator, generator.sample(range(256), 256), 1500) for _ in range(4)]
    words = [bytes(word) for word in zip(*columns)]
    pool = iter(skewed_choices(generator, words, 100_000))
    idioms = [b"".join(next(pool) for _ in range(generator.randint(1, 5))) for _ in range(20_000)]
    return b"".join(skewed_choices(generator, idioms, BLOCK_SIZE // 4))[:BLOCK_SIZE]


def main():
    start, out = (Path(argument) for argument in sys.argv[1:])
    out.write_bytes((start.read_bytes() + code_like_block() * (SIZE // BLOCK_SIZE + 1))[:SIZE])


if __name__ == "__main__":
    main()
