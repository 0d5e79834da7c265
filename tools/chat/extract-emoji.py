#!/usr/bin/env python3
"""Copies the chat's preset emoji pictures out of the Noto Color Emoji font.

The font stores each emoji as a PNG inside its CBDT table (image formats 17, 18, 19), so
the pictures are taken byte for byte, without re-encoding. The set of emoji and their
file names are listed in PRESETS below; the chat refers to them by index 0 to 9.

Usage: tools/chat/extract-emoji.py [--font PATH]
"""
import argparse
import pathlib
import struct
import sys

# Index, file name and code point of each preset, in the order the chat shows them.
PRESETS = [
    ("emoji_00_grinning", 0x1F600),
    ("emoji_01_joy", 0x1F602),
    ("emoji_02_heart_eyes", 0x1F60D),
    ("emoji_03_cool", 0x1F60E),
    ("emoji_04_wink", 0x1F609),
    ("emoji_05_crying", 0x1F62D),
    ("emoji_06_angry", 0x1F621),
    ("emoji_07_thumbs_up", 0x1F44D),
    ("emoji_08_clap", 0x1F44F),
    ("emoji_09_party", 0x1F389),
]

DEFAULT_FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"


class FontError(Exception):
    pass


def read_tables(data):
    if len(data) < 12:
        raise FontError("file too short for a font header")
    num_tables = struct.unpack_from(">H", data, 4)[0]
    tables = {}
    for i in range(num_tables):
        tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        if offset + length > len(data):
            raise FontError(f"table {tag!r} runs past the end of the file")
        tables[tag.decode("latin-1")] = data[offset:offset + length]
    for needed in ("cmap", "CBLC", "CBDT"):
        if needed not in tables:
            raise FontError(f"font has no {needed} table")
    return tables


def glyph_for_codepoint(cmap, codepoint):
    count = struct.unpack_from(">H", cmap, 2)[0]
    for i in range(count):
        platform, encoding, offset = struct.unpack_from(">HHI", cmap, 4 + 8 * i)
        if (platform, encoding) != (3, 10) or struct.unpack_from(">H", cmap, offset)[0] != 12:
            continue
        groups = struct.unpack_from(">I", cmap, offset + 12)[0]
        for g in range(groups):
            start, end, glyph = struct.unpack_from(">III", cmap, offset + 16 + 12 * g)
            if start <= codepoint <= end:
                return glyph + codepoint - start
    raise FontError(f"U+{codepoint:04X} is not in the font")


def glyph_png(cblc, cbdt, glyph):
    num_sizes = struct.unpack_from(">I", cblc, 4)[0]
    for s in range(num_sizes):
        base = 8 + 48 * s
        array_offset, _, subtables = struct.unpack_from(">III", cblc, base)
        for t in range(subtables):
            first, last, extra = struct.unpack_from(">HHI", cblc, array_offset + 8 * t)
            if not first <= glyph <= last:
                continue
            sub = array_offset + extra
            index_format, image_format, data_offset = struct.unpack_from(">HHI", cblc, sub)
            if index_format == 1:
                start = struct.unpack_from(">I", cblc, sub + 8 + 4 * (glyph - first))[0]
            elif index_format == 3:
                start = struct.unpack_from(">H", cblc, sub + 8 + 2 * (glyph - first))[0]
            else:
                raise FontError(f"index format {index_format} is not supported")
            pos = data_offset + start
            if image_format == 17:
                pos += 5
            elif image_format == 18:
                pos += 8
            elif image_format != 19:
                raise FontError(f"image format {image_format} is not supported")
            length = struct.unpack_from(">I", cbdt, pos)[0]
            png = cbdt[pos + 4:pos + 4 + length]
            if not png.startswith(b"\x89PNG"):
                raise FontError(f"glyph {glyph} holds no PNG")
            return png
    raise FontError(f"glyph {glyph} has no colour bitmap")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--font", default=DEFAULT_FONT)
    args = parser.parse_args()
    out = pathlib.Path(__file__).resolve().parents[2] / "assets" / "chat"
    try:
        tables = read_tables(pathlib.Path(args.font).read_bytes())
        out.mkdir(parents=True, exist_ok=True)
        for name, codepoint in PRESETS:
            glyph = glyph_for_codepoint(tables["cmap"], codepoint)
            (out / f"{name}.png").write_bytes(glyph_png(tables["CBLC"], tables["CBDT"], glyph))
    except (OSError, FontError, struct.error) as err:
        print(f"extract-emoji: {err}", file=sys.stderr)
        return 1
    print(f"extract-emoji: wrote {len(PRESETS)} pictures to assets/chat/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
