"""Six board themes besides the default: background, board variant and photo frame each,
and assets/themes/themes.json, the catalogue the match screen and the shop read."""
import json
import math
import random

import board
import people
from svg import ROOT, fmt, linear, radial, star_points, write, mix

THEMES = [
    {"key": "wood", "frame": ("#B8773A", "#5C3213"), "trim": "#F3C98B", "grid": "#FBEBD0",
     "cell": "#FFF6E6", "line": "#D9B98C", "yard_inner": "#FFF6E6", "star": "#A98A66",
     "bg": ("#8A5426", "#3B1F0C"), "ring": ("#F3C98B", "#8A5426", "#4A2810")},
    {"key": "night", "frame": ("#2A3C8F", "#0A0F33"), "trim": "#9AD0FF", "grid": "#EEF3FF",
     "cell": "#F4F7FF", "line": "#B8C6EA", "yard_inner": "#F4F7FF", "star": "#7F8FB8",
     "bg": ("#1B2A6B", "#05081F"), "ring": ("#CFE6FF", "#4A6BD6", "#1B2A6B")},
    {"key": "candy", "frame": ("#FF8CC6", "#D6337A"), "trim": "#FFFFFF", "grid": "#FFF0F7",
     "cell": "#FFF7FB", "line": "#F4C1DA", "yard_inner": "#FFF7FB", "star": "#C58BA8",
     "bg": ("#FFB3D9", "#C2185B"), "ring": ("#FFFFFF", "#FF5FA2", "#C2185B")},
    {"key": "ocean", "frame": ("#2BC0E4", "#0B4F7A"), "trim": "#BFF6FF", "grid": "#EAF8FF",
     "cell": "#F3FBFF", "line": "#B5DDEA", "yard_inner": "#F3FBFF", "star": "#79A6B8",
     "bg": ("#36C6F0", "#063A66"), "ring": ("#BFF6FF", "#1EA7C9", "#0B4F7A")},
    {"key": "desert", "frame": ("#F0B35A", "#A35A1B"), "trim": "#FFE3A8", "grid": "#FFF1DA",
     "cell": "#FFF8EC", "line": "#E6C89A", "yard_inner": "#FFF8EC", "star": "#B89870",
     "bg": ("#FFB36B", "#B0471A"), "ring": ("#FFE3A8", "#E8A54B", "#A35A1B")},
    {"key": "jungle", "frame": ("#3DB85C", "#0F4F24"), "trim": "#C8F27A", "grid": "#EEFBE8",
     "cell": "#F6FFF2", "line": "#BFDDB5", "yard_inner": "#F6FFF2", "star": "#7FA673",
     "bg": ("#46B861", "#0B3D1C"), "ring": ("#C8F27A", "#2E9E4A", "#0F4F24")},
]


def frame_deco(key, rnd):
    """Pattern painted on the board's frame strip; the grid is drawn over the middle."""
    p = []
    if key == "wood":
        for i in range(40):
            y = 6 + i * 18 + rnd.uniform(-3, 3)
            p.append(f'<path d="M8,{fmt(y)} C200,{fmt(y + rnd.uniform(-8, 8))} 500,{fmt(y + rnd.uniform(-8, 8))} '
                     f'712,{fmt(y)}" fill="none" stroke="#3B1F0C" stroke-width="2" opacity="0.25"/>')
    elif key == "night":
        for _ in range(70):
            x, y = rnd.uniform(10, 710), rnd.uniform(10, 710)
            p.append(f'<circle cx="{fmt(x)}" cy="{fmt(y)}" r="{fmt(rnd.uniform(0.8, 2.2))}" fill="#FFFFFF" opacity="0.9"/>')
    elif key == "candy":
        for i in range(-40, 40):
            x = i * 24
            p.append(f'<path d="M{x},0 L{x + 720},720" stroke="#FFFFFF" stroke-width="8" opacity="0.45"/>')
    elif key == "ocean":
        for i in range(40):
            y = 10 + i * 18
            p.append(f'<path d="M0,{y} q18,-8 36,0 t36,0 t36,0 t36,0 t36,0 t36,0 t36,0 t36,0 t36,0 t36,0 t36,0 '
                     f't36,0 t36,0 t36,0 t36,0 t36,0 t36,0 t36,0 t36,0 t36,0" fill="none" stroke="#FFFFFF" '
                     'stroke-width="2" opacity="0.3"/>')
    elif key == "desert":
        for i in range(30):
            y = 10 + i * 24
            p.append(f'<path d="M0,{y} q90,-14 180,0 t180,0 t180,0 t180,0" fill="none" stroke="#7A3A0E" '
                     'stroke-width="2.5" opacity="0.22"/>')
    elif key == "jungle":
        for _ in range(90):
            x, y = rnd.uniform(0, 720), rnd.uniform(0, 720)
            a = rnd.uniform(0, 360)
            p.append(f'<ellipse cx="{fmt(x)}" cy="{fmt(y)}" rx="9" ry="4" fill="#C8F27A" opacity="0.35" '
                     f'transform="rotate({fmt(a)} {fmt(x)} {fmt(y)})"/>')
    return f'<g clip-path="url(#fclip)">{"".join(p)}</g>'


def yard_deco(key):
    """A faint pattern for the yards' inner squares, in the theme's mood."""
    def draw(x, y, size):
        rnd = random.Random(f"{key}{x}{y}")
        p = []
        cx, cy = x + size / 2, y + size / 2
        if key == "wood":
            for r in range(12, int(size), 14):
                p.append(f'<ellipse cx="{fmt(cx - size * 0.3)}" cy="{fmt(cy + size * 0.35)}" rx="{r}" '
                         f'ry="{fmt(r * 0.8)}" fill="none" stroke="#B8773A" stroke-width="1.6" opacity="0.18"/>')
        elif key == "night":
            for _ in range(14):
                px, py = rnd.uniform(x, x + size), rnd.uniform(y, y + size)
                p.append(f'<polygon points="{star_points(px, py, 5, 2)}" fill="#8FA5E8" opacity="0.45"/>')
        elif key == "candy":
            for i in range(7):
                for j in range(7):
                    p.append(f'<circle cx="{fmt(x + 8 + i * 30 + (j % 2) * 15)}" cy="{fmt(y + 8 + j * 30)}" '
                             'r="5" fill="#FF8CC6" opacity="0.28"/>')
        elif key == "ocean":
            for j in range(8):
                yy = y + 12 + j * 24
                p.append(f'<path d="M{fmt(x)},{fmt(yy)} q12,-7 24,0 t24,0 t24,0 t24,0 t24,0 t24,0 t24,0 t24,0" '
                         'fill="none" stroke="#2BC0E4" stroke-width="2" opacity="0.25"/>')
        elif key == "desert":
            for j in range(6):
                yy = y + 30 + j * 32
                p.append(f'<path d="M{fmt(x)},{fmt(yy)} q50,-16 100,0 t100,0" fill="none" stroke="#E8A54B" '
                         'stroke-width="2.4" opacity="0.3"/>')
        elif key == "jungle":
            for _ in range(12):
                px, py = rnd.uniform(x, x + size), rnd.uniform(y, y + size)
                a = rnd.uniform(0, 360)
                p.append(f'<ellipse cx="{fmt(px)}" cy="{fmt(py)}" rx="10" ry="4.5" fill="#3DB85C" opacity="0.25" '
                         f'transform="rotate({fmt(a)} {fmt(px)} {fmt(py)})"/>')
        return "".join(p)
    return draw


def background(t, rnd):
    key = t["key"]
    top, bottom = t["bg"]
    p = ['<rect width="720" height="1280" fill="url(#bg)"/>']
    if key == "wood":
        for i in range(11):
            x = i * 72
            p.append(f'<rect x="{x}" y="0" width="70" height="1280" fill="#FFFFFF" opacity="{0.03 + 0.03 * (i % 3):.2f}"/>'
                     f'<line x1="{x + 71}" y1="0" x2="{x + 71}" y2="1280" stroke="#2A1408" stroke-width="2" opacity="0.5"/>')
            for _ in range(6):
                y = rnd.uniform(0, 1280)
                p.append(f'<ellipse cx="{fmt(x + rnd.uniform(15, 55))}" cy="{fmt(y)}" rx="6" ry="16" fill="none" '
                         'stroke="#2A1408" stroke-width="1.5" opacity="0.25"/>')
    elif key == "night":
        for _ in range(160):
            x, y = rnd.uniform(0, 720), rnd.uniform(0, 1280)
            p.append(f'<circle cx="{fmt(x)}" cy="{fmt(y)}" r="{fmt(rnd.uniform(0.6, 2.4))}" fill="#FFFFFF" '
                     f'opacity="{rnd.uniform(0.4, 1):.2f}"/>')
        p.append('<circle cx="585" cy="150" r="95" fill="#FFF6C9" opacity="0.08"/>'
                 '<path d="M600,82 A70,70 0 1 0 648,190 A56,56 0 1 1 600,82 Z" fill="#FFF6C9"/>')
        for _ in range(6):
            x, y = rnd.uniform(40, 680), rnd.uniform(60, 1220)
            p.append(f'<polygon points="{star_points(x, y, 9, 3.5)}" fill="#FFF6C9" opacity="0.9"/>')
    elif key == "candy":
        cols = ["#FFFFFF", "#FFE27A", "#8FF3EE", "#D6A8FF"]
        for i in range(30):
            x, y, r = rnd.uniform(0, 720), rnd.uniform(0, 1280), rnd.uniform(14, 34)
            c = cols[i % 4]
            p.append(f'<circle cx="{fmt(x)}" cy="{fmt(y)}" r="{fmt(r)}" fill="{c}" opacity="0.35"/>'
                     f'<path d="M{fmt(x - r * 0.6)},{fmt(y)} A{fmt(r * 0.6)},{fmt(r * 0.6)} 0 0 1 {fmt(x + r * 0.6)},{fmt(y)}" '
                     'fill="none" stroke="#FFFFFF" stroke-width="4" opacity="0.5"/>')
    elif key == "ocean":
        for _ in range(40):
            x, y, r = rnd.uniform(0, 720), rnd.uniform(0, 1280), rnd.uniform(4, 22)
            p.append(f'<circle cx="{fmt(x)}" cy="{fmt(y)}" r="{fmt(r)}" fill="none" stroke="#FFFFFF" '
                     f'stroke-width="2" opacity="0.35"/>')
        for i in range(6):
            y = 1080 + i * 40
            p.append(f'<path d="M0,{y} q60,-24 120,0 t120,0 t120,0 t120,0 t120,0 t120,0 V1280 H0 Z" '
                     f'fill="#FFFFFF" opacity="0.06"/>')
    elif key == "desert":
        p.append('<circle cx="360" cy="250" r="120" fill="#FFE9A8" opacity="0.8"/>')
        for i, c in enumerate(["#E88A3C", "#D06A26", "#B5501A", "#8E3A10"]):
            y = 880 + i * 90
            p.append(f'<path d="M0,{y} C180,{y - 90} 360,{y + 40} 540,{y - 40} S720,{y - 20} 720,{y} V1280 H0 Z" '
                     f'fill="{c}" opacity="0.85"/>')
    elif key == "jungle":
        for _ in range(26):
            x, y = rnd.uniform(-40, 760), rnd.uniform(-40, 1320)
            a = rnd.uniform(0, 360)
            s = rnd.uniform(0.8, 1.8)
            p.append(f'<g transform="translate({fmt(x)},{fmt(y)}) rotate({fmt(a)}) scale({fmt(s)})">'
                     '<path d="M0,0 C20,-30 60,-30 80,0 C60,30 20,30 0,0 Z" fill="#8BE07A" opacity="0.28"/>'
                     '<path d="M0,0 L80,0" stroke="#0B3D1C" stroke-width="2" opacity="0.3"/></g>')
    p.append('<rect width="720" height="1280" fill="url(#vig)"/>')
    defs = (linear("bg", [(0, top), (1, bottom)])
            + radial("vig", [(0.55, "#000000", 0), (1, "#000000", 0.35)], 0.5, 0.45, 0.8)
            + radial("bgc", [(0, mix(top, bottom, 0.6)), (1, mix(top, bottom, 0.6))]))
    return "".join(p), defs


def catalogue():
    entries = [{"index": 0, "key": "default", "nameKey": "theme.default",
                "background": "backgrounds/play.png", "board": "board/board.png",
                "frame": "avatars/frame.png", "cell": board.DEFAULT_THEME["cell"],
                "safeMark": board.DEFAULT_THEME["star"]}]
    for i, t in enumerate(THEMES, start=1):
        entries.append({"index": i, "key": t["key"], "nameKey": f"theme.{t['key']}",
                        "background": f"themes/{t['key']}/background.png",
                        "board": f"themes/{t['key']}/board.png",
                        "frame": f"themes/{t['key']}/frame.png",
                        "cell": t["cell"], "safeMark": t["star"]})
    path = ROOT / "assets" / "themes" / "themes.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    text = json.dumps({"themes": entries}, indent=1) + "\n"
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def generate():
    for t in THEMES:
        rnd = random.Random(t["key"])
        theme = dict(t)
        theme["yard_deco"] = yard_deco(t["key"])
        theme["deco"] = ('<clipPath id="fclip"><rect x="8" y="6" width="704" height="704" rx="34"/></clipPath>'
                         + frame_deco(t["key"], rnd))
        board.board_svg(f"themes/{t['key']}/board", theme)
        body, defs = background(t, rnd)
        write(f"themes/{t['key']}/background", 720, 1280, body, defs)
        top, bottom, edge = t["ring"]
        people.frame(f"themes/{t['key']}/frame", top, bottom, edge)
    catalogue()
