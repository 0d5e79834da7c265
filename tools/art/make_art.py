#!/usr/bin/env python3
"""Writes every SVG source under assets/art/, assets/board/layout.json and
assets/themes/themes.json.

The SVG files are committed; the build renders them with rsvg-convert. Run this after
changing a generator, then look at the contact sheets (`cmake --build <dir> --target
contact_sheets`). A source that no generator writes any more is removed.

Usage: tools/art/make_art.py
"""
import sys

import ads
import board
import dice
import extras
import pawns
import people
import svg
import themes
import ui

GENERATORS = [board, pawns, dice, ui, people, themes, extras, ads]


def main():
    for module in GENERATORS:
        module.generate()
    keep = {svg.ART / f"{rel}.svg" for rel in svg.written}
    stale = [p for p in svg.ART.rglob("*.svg") if p not in keep]
    for path in stale:
        path.unlink()
    print(f"make_art: {len(svg.written)} pictures, {len(stale)} stale sources removed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
