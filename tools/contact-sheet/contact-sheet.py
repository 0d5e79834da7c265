#!/usr/bin/env python3
"""Renders labelled contact sheets of the built pictures for review.

Each sheet is an SVG page that places the rendered PNGs of the build's asset folder with
their names, turned into a PNG by rsvg-convert. The board sheet also stands pawns of every
colour on sample squares taken from layout.json, so it shows whether the picture and the
numbers agree.

Usage: contact-sheet.py ASSET_DIR OUT_DIR
"""
import json
import pathlib
import subprocess
import sys
from xml.sax.saxutils import escape

BG = "#20234F"
PAD = 24


def page(title, items, columns, cell_w, cell_h, scale=1.0, extra=None):
    """items: list of (label, path relative to the asset folder)."""
    rows = (len(items) + columns - 1) // columns
    w = PAD * 2 + columns * cell_w
    h = 90 + rows * (cell_h + 34) + PAD
    parts = [f'<rect width="{w}" height="{h}" fill="{BG}"/>',
             f'<text x="{PAD}" y="56" font-family="Noto Sans" font-weight="bold" '
             f'font-size="34" fill="#FFFFFF">{escape(title)}</text>']
    for i, (label, rel, iw, ih) in enumerate(items):
        col, row = i % columns, i // columns
        x = PAD + col * cell_w
        y = 90 + row * (cell_h + 34)
        parts.append(f'<rect x="{x + 4}" y="{y}" width="{cell_w - 8}" height="{cell_h}" rx="10" '
                     f'fill="#FFFFFF" fill-opacity="0.07"/>')
        dw, dh = iw * scale, ih * scale
        fit = min(1.0, (cell_w - 16) / dw, (cell_h - 12) / dh)
        dw, dh = dw * fit, dh * fit
        parts.append(f'<image x="{x + (cell_w - dw) / 2:.1f}" y="{y + (cell_h - dh) / 2:.1f}" '
                     f'width="{dw:.1f}" height="{dh:.1f}" href="{escape(rel)}"/>')
        parts.append(f'<text x="{x + cell_w / 2}" y="{y + cell_h + 24}" font-family="Noto Sans" '
                     f'font-size="17" text-anchor="middle" fill="#C9CFF5">{escape(label)}</text>')
    if extra:
        parts.append(extra)
    return w, h, "\n".join(parts)


def png_size(path):
    data = path.read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG")
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def render(assets, out, name, w, h, body):
    svg = out / f"{name}.svg"
    svg.write_text(f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
                   f'viewBox="0 0 {w} {h}">\n{body}\n</svg>\n')
    # Image references are relative to the asset folder, so the page is rendered from there
    # through a copy placed beside the pictures.
    tmp = assets / f".sheet-{name}.svg"
    tmp.write_text(svg.read_text())
    try:
        subprocess.run(["rsvg-convert", "--format", "png", "--output", str(out / f"{name}.png"),
                        str(tmp)], check=True)
    finally:
        tmp.unlink()
    svg.unlink()


def items_in(assets, folder, pattern="*.png", limit=None):
    files = sorted((assets / folder).glob(pattern))[:limit]
    result = []
    for f in files:
        iw, ih = png_size(f)
        result.append((f.relative_to(assets / folder).with_suffix("").as_posix(),
                       f.relative_to(assets).as_posix(), iw / 2, ih / 2))
    return result


def board_sheet(assets):
    layout = json.loads((assets / "board" / "layout.json").read_text())
    b = layout["board"]
    pw, ph = layout["pawn"]["width"], layout["pawn"]["height"]
    px, py = layout["pawn"]["pivotX"], layout["pawn"]["pivotY"]
    parts = [f'<image x="0" y="0" width="720" height="1280" href="backgrounds/play.png"/>',
             f'<image x="{b["x"]}" y="{b["y"]}" width="{b["width"]}" height="{b["height"]}" '
             f'href="{b["picture"]}"/>']
    colours = ["RED", "BLUE", "YELLOW", "GREEN"]
    placed = []
    for k, colour in enumerate(colours):
        spots = layout["yards"][colour]
        placed.append((colour, spots[0]))
        placed.append((colour, spots[3]))
        placed.append((colour, layout["track"][(layout["start"][colour]["track"] + 5 + 3 * k) % 52]))
        placed.append((colour, layout["home"][colour][2]))
        placed.append((colour, layout["home"][colour][5]))
    # A ring under the first track pawn, as the match shows a movable pawn.
    colour, sq = placed[2]
    rw, rh = layout["ring"]["width"], layout["ring"]["height"]
    parts.append(f'<image x="{sq["x"] - rw / 2}" y="{sq["y"] - rh / 2}" width="{rw}" height="{rh}" '
                 f'href="pawns/ring.png"/>')
    for colour, sq in placed:
        parts.append(f'<image x="{sq["x"] - pw * px}" y="{sq["y"] - ph * py}" width="{pw}" '
                     f'height="{ph}" href="pawns/default/{colour.lower()}.png"/>')
    # Dice panels above and below the board, as the match screen places them: photo,
    # name plate, dice or waiting picture, turn timer and arrow on the seat to move.
    panels = [(16, 120, "blue", 3, "waiting"), (464, 120, "yellow", 7, "face_3"),
              (16, 1040, "red", 0, "face_6"), (464, 1040, "green", None, "waiting")]
    for x, y, seat, avatar, dice in panels:
        parts.append(f'<image x="{x}" y="{y}" width="240" height="120" href="dice/panel_{seat}.png"/>')
        photo = f"avatars/avatar_{avatar:02d}.png" if avatar is not None else "avatars/computer.png"
        parts.append(f'<image x="{x + 19}" y="{y + 19}" width="82" height="82" href="{photo}"/>')
        parts.append(f'<image x="{x + 8}" y="{y + 8}" width="104" height="104" href="avatars/frame.png"/>')
        picture = f"dice/{dice}.png"
        parts.append(f'<image x="{x + 136}" y="{y + 20}" width="80" height="80" href="{picture}"/>')
        parts.append(f'<image x="{x + 20}" y="{y + 122}" width="200" height="34" href="dice/name_plate.png"/>')
    parts.append('<image x="6" y="1046" width="108" height="108" href="dice/timer_ring.png"/>')
    parts.append('<image x="114" y="990" width="44" height="44" href="dice/arrow.png"/>')
    for i, n in enumerate([6, 2]):
        parts.append(f'<image x="{150 + 34 * i}" y="1170" width="30" height="30" href="dice/value_{n}.png"/>')
    parts.append('<image x="666" y="1046" width="48" height="48" href="dice/bot.png"/>')
    parts.append('<image x="24" y="24" width="72" height="72" href="ui/icon_back.png"/>')
    parts.append('<image x="624" y="24" width="72" height="72" href="ui/icon_chat.png"/>')
    return 720, 1280, "\n".join(parts)


def home_sheet(assets):
    """A mock of the home screen built from the kit, to judge the pieces together."""
    p = ['<image width="720" height="1280" href="backgrounds/home.png"/>',
         '<image x="16" y="24" width="220" height="60" href="ui/balance_bar.png"/>',
         '<image x="14" y="28" width="52" height="52" href="ui/coin.png"/>',
         '<image x="192" y="34" width="40" height="40" href="ui/plus.png"/>',
         '<image x="252" y="24" width="220" height="60" href="ui/balance_bar.png"/>',
         '<image x="252" y="30" width="48" height="48" href="ui/gem.png"/>',
         '<image x="428" y="34" width="40" height="40" href="ui/plus.png"/>',
         '<image x="624" y="16" width="72" height="72" href="ui/icon_settings.png"/>',
         '<image x="20" y="110" width="96" height="96" href="avatars/avatar_02.png"/>',
         '<image x="16" y="106" width="104" height="104" href="avatars/frame.png"/>',
         '<image x="80" y="190" width="560" height="240" href="ui/logo.png"/>',
         '<image x="50" y="440" width="300" height="220" href="home/mode_online_2.png"/>',
         '<image x="370" y="440" width="300" height="220" href="home/mode_online_4.png"/>',
         '<image x="50" y="680" width="300" height="220" href="home/mode_private.png"/>',
         '<image x="370" y="680" width="300" height="220" href="home/mode_computer.png"/>',
         '<image x="210" y="920" width="300" height="220" href="home/mode_offline.png"/>',
         '<image x="40" y="1160" width="72" height="72" href="ui/icon_share.png"/>',
         '<image x="600" y="1150" width="96" height="96" href="ui/prize_box_closed.png"/>',
         '<image x="130" y="1160" width="72" height="72" href="ui/toggle_music_on.png"/>']
    labels = [(200, 636, "home.online_2"), (520, 636, "home.online_4"), (200, 876, "home.private"),
              (520, 876, "home.computer"), (360, 1116, "home.offline")]
    strings = json.loads((assets / "strings" / "en.json").read_text())["strings"]
    for x, y, key in labels:
        p.append(f'<text x="{x}" y="{y}" font-family="Noto Sans" font-weight="bold" font-size="26" '
                 f'text-anchor="middle" fill="#FFFFFF">{escape(strings[key])}</text>')
    p.append('<text x="72" y="63" font-family="Noto Sans" font-weight="bold" font-size="24" fill="#FFFFFF">'
             '12,500</text><text x="306" y="63" font-family="Noto Sans" font-weight="bold" font-size="24" '
             'fill="#FFFFFF">25</text>')
    return 720, 1280, "\n".join(p)


def themes_sheet(assets):
    """Each theme as the match screen shows it: background, board and a framed photo."""
    catalogue = json.loads((assets / "themes" / "themes.json").read_text())["themes"]
    cw, ch, scale = 250, 445, 250 / 720
    w = PAD * 2 + len(catalogue) * cw
    h = 90 + ch + 40 + PAD
    parts = [f'<rect width="{w}" height="{h}" fill="{BG}"/>',
             f'<text x="{PAD}" y="56" font-family="Noto Sans" font-weight="bold" font-size="34" '
             'fill="#FFFFFF">Board themes (shop order)</text>']
    for i, t in enumerate(catalogue):
        x, y = PAD + i * cw, 90
        parts.append(f'<g transform="translate({x + 4},{y}) scale({scale * (cw - 8) / cw:.4f})">'
                     f'<image width="720" height="1280" href="{t["background"]}"/>'
                     f'<image y="280" width="720" height="720" href="{t["board"]}"/>'
                     f'<image x="40" y="1080" width="96" height="96" href="avatars/avatar_01.png"/>'
                     f'<image x="36" y="1076" width="104" height="104" href="{t["frame"]}"/></g>')
        parts.append(f'<text x="{x + cw / 2}" y="{y + ch + 30}" font-family="Noto Sans" font-size="18" '
                     f'text-anchor="middle" fill="#C9CFF5">{t["index"]}: {escape(t["key"])}</text>')
    return w, h, "\n".join(parts)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    assets = pathlib.Path(sys.argv[1]).resolve()
    out = pathlib.Path(sys.argv[2]).resolve()
    out.mkdir(parents=True, exist_ok=True)
    sheets = []
    if (assets / "dice" / "panel_red.png").exists():
        sheets.append(("board", *board_sheet(assets)))
    pawn_items = []
    for s in ["default", "cartoon", "moon", "dessert", "football", "crown", "egg"]:
        pawn_items += items_in(assets, "pawns", f"{s}/*.png")
    pawn_items += items_in(assets, "pawns", "ring.png")
    sheets.append(("pawns", *page("Pawn sets", pawn_items, 8, 130, 130, 2.0)))
    for name, title, folder, cols, cw, ch, scale, pattern in [
        ("dice", "Dice, rolling frames and panel", "dice", 6, 200, 170, 1.0, "*.png"),
        ("avatars", "Avatars, computer and frames", "avatars", 6, 170, 170, 1.0, "*.png"),
        ("flags", "Flags (first 120)", "flags", 12, 96, 60, 1.0, "*.png"),
        ("ui", "UI kit", "ui", 5, 260, 220, 1.0, "*.png"),
        ("results", "Results and status", "results", 4, 300, 200, 1.0, "*.png"),
        ("home", "Home screen mode tiles", "home", 5, 320, 240, 1.0, "*.png"),
        ("chat", "Chat emoji", "chat", 10, 90, 90, 0.5, "*.png"),
        ("screens", "Screens and backgrounds", "backgrounds", 4, 300, 540, 1.0, "*.png"),
    ]:
        if not (assets / folder).exists():
            continue
        limit = 120 if name == "flags" else None
        items = items_in(assets, folder, pattern, limit)
        if name == "flags":
            items = [(l, r, w * 2, h * 2) for l, r, w, h in items]
        if name == "chat":
            items = [(l.split("_", 2)[-1], r, w * 2, h * 2) for l, r, w, h in items]
        if items:
            sheets.append((name, *page(title, items, cols, cw, ch, scale)))
    if (assets / "home").exists() and (assets / "strings" / "en.json").exists():
        sheets.append(("home_screen", *home_sheet(assets)))
    if (assets / "themes" / "themes.json").exists():
        sheets.append(("themes", *themes_sheet(assets)))
    for name, w, h, body in sheets:
        render(assets, out, name, w, h, body)
        print(f"contact-sheet: {out / name}.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
