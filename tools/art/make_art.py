#!/usr/bin/env python3
"""Writes every SVG source under assets/art/ and assets/board/layout.json.

The SVG files are committed; the build renders them with rsvg-convert. Run this after
changing a generator, then look at the contact sheets (tools/contact-sheet).
"""
import sys

import board
import svg


def main():
    board.generate()
    for name in sys.argv[1:]:
        __import__(name).generate()
    print(f"make_art: {len(svg.written)} pictures")


if __name__ == "__main__":
    main()
