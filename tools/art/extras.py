"""Home-screen mode tiles, the stake panel's four backgrounds, the waiting room's VS badge
and the hearts animation frames."""
import math

from svg import SEATS, fmt, linear, radial, shadow_filter, star_points, write, mix

SH = shadow_filter("sh", dy=5, blur=5, opacity=0.35)
SHS = shadow_filter("shs", dy=2, blur=1.5, opacity=0.35)


def mini_pawn(x, y, colour, scale=1.0):
    s = SEATS[colour]
    return (f'<g transform="translate({fmt(x)},{fmt(y)}) scale({fmt(scale)})" filter="url(#shs)">'
            f'<ellipse cx="0" cy="30" rx="13" ry="4" fill="#000" opacity="0.25"/>'
            f'<path d="M0,30 C-5,21 -16,13 -16,0 A16,16 0 1 1 16,0 C16,13 5,21 0,30 Z" fill="{s["base"]}" '
            f'stroke="{s["dark"]}" stroke-width="2.2"/>'
            f'<circle cx="0" cy="-1" r="7.5" fill="#FFFFFF"/><circle cx="0" cy="-1" r="3.8" fill="{s["base"]}"/>'
            f'<ellipse cx="-7" cy="-8" rx="5" ry="3" fill="#FFFFFF" opacity="0.5" transform="rotate(-30 -7 -8)"/></g>')


def mini_dice(x, y, n, size=40, rot=0):
    pips = {1: [(0, 0)], 2: [(-1, -1), (1, 1)], 3: [(-1, -1), (0, 0), (1, 1)],
            4: [(-1, -1), (1, -1), (-1, 1), (1, 1)], 5: [(-1, -1), (1, -1), (0, 0), (-1, 1), (1, 1)],
            6: [(-1, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), (1, 1)]}[n]
    h = size / 2
    body = (f'<rect x="{fmt(-h)}" y="{fmt(-h + 3)}" width="{size}" height="{size}" rx="{fmt(size * 0.2)}" fill="#B9C2D8"/>'
            f'<rect x="{fmt(-h)}" y="{fmt(-h)}" width="{size}" height="{size}" rx="{fmt(size * 0.2)}" fill="#FFFFFF"/>')
    body += "".join(f'<circle cx="{fmt(dx * size * 0.26)}" cy="{fmt(dy * size * 0.26)}" r="{fmt(size * 0.1)}" '
                    f'fill="{"#E0142B" if n == 1 else "#1E2145"}"/>' for dx, dy in pips)
    return f'<g transform="translate({fmt(x)},{fmt(y)}) rotate({rot})" filter="url(#shs)">{body}</g>'


def robot(x, y, scale=1.0):
    return (f'<g transform="translate({fmt(x)},{fmt(y)}) scale({fmt(scale)})" filter="url(#shs)">'
            '<line x1="0" y1="-34" x2="0" y2="-24" stroke="#59617D" stroke-width="3"/>'
            '<circle cx="0" cy="-36" r="5" fill="#FF4D6D"/>'
            '<rect x="-28" y="-24" width="56" height="46" rx="14" fill="#FFFFFF" stroke="#59617D" stroke-width="3"/>'
            '<rect x="-20" y="-15" width="40" height="22" rx="8" fill="#1E2145"/>'
            '<circle cx="-9" cy="-4" r="4.5" fill="#3CF2FF"/><circle cx="9" cy="-4" r="4.5" fill="#3CF2FF"/>'
            '<rect x="-10" y="11" width="20" height="4" rx="2" fill="#59617D"/></g>')


def globe(x, y, r):
    return (f'<g transform="translate({fmt(x)},{fmt(y)})" filter="url(#shs)">'
            f'<circle r="{r}" fill="url(#sea)" stroke="#0B3FA8" stroke-width="3"/>'
            f'<path d="M{-r * 0.6},{-r * 0.5} C{-r * 0.2},{-r * 0.8} {r * 0.1},{-r * 0.3} {-r * 0.1},0 '
            f'C{-r * 0.4},{r * 0.2} {-r * 0.8},{r * 0.1} {-r * 0.6},{-r * 0.5} Z" fill="#7CF25A"/>'
            f'<path d="M{r * 0.2},{r * 0.1} C{r * 0.6},{-r * 0.1} {r * 0.9},{r * 0.3} {r * 0.5},{r * 0.7} '
            f'C{r * 0.3},{r * 0.6} {r * 0.1},{r * 0.4} {r * 0.2},{r * 0.1} Z" fill="#7CF25A"/>'
            f'<ellipse rx="{r}" ry="{r * 0.35}" fill="none" stroke="#FFFFFF" stroke-width="1.5" opacity="0.5"/>'
            f'<ellipse rx="{r * 0.45}" ry="{r}" fill="none" stroke="#FFFFFF" stroke-width="1.5" opacity="0.5"/></g>')


def phone(x, y):
    return (f'<g transform="translate({fmt(x)},{fmt(y)})" filter="url(#shs)">'
            '<rect x="-34" y="-56" width="68" height="112" rx="12" fill="#1E2145"/>'
            '<rect x="-28" y="-46" width="56" height="88" rx="6" fill="#E9ECF7"/>'
            '<rect x="-24" y="-42" width="22" height="22" rx="4" fill="#F4333F"/>'
            '<rect x="2" y="-42" width="22" height="22" rx="4" fill="#1F7BFF"/>'
            '<rect x="-24" y="16" width="22" height="22" rx="4" fill="#19B84A"/>'
            '<rect x="2" y="16" width="22" height="22" rx="4" fill="#FFC20E"/>'
            '<circle cx="0" cy="49" r="3" fill="#59617D"/></g>')


def friends(x, y):
    people = []
    for dx, c in [(-36, "#FF9E00"), (36, "#8E2DE2"), (0, "#1F6FFF")]:
        s = 1.15 if dx == 0 else 1.0
        people.append(f'<g transform="translate({fmt(x + dx)},{fmt(y + (0 if dx == 0 else 8))}) scale({s})">'
                      f'<path d="M-24,40 C-24,18 -12,12 0,12 C12,12 24,18 24,40 Z" fill="{c}"/>'
                      '<circle cx="0" cy="-6" r="15" fill="#F9D3B4"/>'
                      f'<path d="M-15,-8 C-15,-22 15,-22 15,-8 C8,-14 -8,-14 -15,-8 Z" fill="#3D2314"/></g>')
    return f'<g filter="url(#shs)">{"".join(people)}</g>'


TILES = {
    "online_2": (("#6CC4FF", "#1F5FE0", "#0B3FA8"),
                 lambda: globe(150, 92, 50) + mini_pawn(78, 110, "red", 1.3) + mini_pawn(222, 110, "blue", 1.3)),
    "online_4": (("#B07CFF", "#6A2FE0", "#3E168F"),
                 lambda: globe(150, 92, 46) + mini_pawn(60, 80, "red", 1.0) + mini_pawn(240, 80, "blue", 1.0)
                 + mini_pawn(92, 136, "green", 1.0) + mini_pawn(208, 136, "yellow", 1.0)),
    "private": (("#7CF25A", "#1FAE3A", "#0D7A24"), lambda: friends(150, 96)),
    "computer": (("#FFCE4D", "#FF8A00", "#B35A00"),
                 lambda: robot(200, 100, 1.3) + mini_pawn(88, 98, "green", 1.4) + mini_dice(150, 150, 6, 34, 15)),
    "offline": (("#FF8AA0", "#E0143C", "#8E0C1C"),
                lambda: phone(150, 96) + mini_dice(70, 140, 5, 36, -12) + mini_dice(232, 136, 3, 36, 14)),
}


def tiles():
    defs_common = SH + SHS + radial("sea", [(0, "#6CC4FF"), (1, "#1F6FFF")], 0.4, 0.35, 0.7)
    for name, ((top, bottom, edge), art) in TILES.items():
        defs = defs_common + linear("g", [(0, top), (1, bottom)]) + radial(
            "hl", [(0, "#FFFFFF", 0.45), (1, "#FFFFFF", 0)], 0.5, 0.3, 0.6)
        body = (f'<rect x="8" y="12" width="284" height="200" rx="30" fill="{edge}" filter="url(#sh)"/>'
                f'<rect x="8" y="6" width="284" height="200" rx="30" fill="url(#g)" stroke="{edge}" stroke-width="3"/>'
                '<rect x="8" y="6" width="284" height="120" rx="30" fill="url(#hl)"/>'
                # The band for the tile's name, which the screen writes from the string table.
                f'<path d="M8,160 H292 V176 A30,30 0 0 1 262,206 H38 A30,30 0 0 1 8,176 Z" fill="{edge}" opacity="0.55"/>'
                + art())
        write(f"home/mode_{name}", 300, 220, body, defs)


def stake_backgrounds():
    """The stake panel's backgrounds, one per kind of match ([0] two players, private room
    and default, [1] four players, [2] offline, [3] against the computer)."""
    kinds = [("two_players", "online_2"), ("four_players", "online_4"), ("offline", "offline"),
             ("computer", "computer")]
    for name, tile in kinds:
        (top, bottom, edge), art = TILES[tile]
        defs = (SH + SHS + radial("sea", [(0, "#6CC4FF"), (1, "#1F6FFF")], 0.4, 0.35, 0.7)
                + linear("g", [(0, top), (1, bottom)]) + linear("body", [(0, "#FFFFFF"), (1, "#E8EBFA")]))
        rays = "".join(
            f'<polygon points="300,130 {fmt(300 + 500 * math.cos(math.radians(a)))},{fmt(130 + 500 * math.sin(math.radians(a)))} '
            f'{fmt(300 + 500 * math.cos(math.radians(a + 8)))},{fmt(130 + 500 * math.sin(math.radians(a + 8)))}" '
            'fill="#FFFFFF" opacity="0.08"/>' for a in range(180, 360, 16))
        body = (f'<rect x="10" y="10" width="580" height="680" rx="36" fill="url(#body)" stroke="{edge}" '
                'stroke-width="4" filter="url(#sh)"/>'
                '<clipPath id="top"><rect x="12" y="12" width="576" height="250" rx="34"/></clipPath>'
                f'<g clip-path="url(#top)"><rect x="12" y="12" width="576" height="260" fill="url(#g)"/>{rays}</g>'
                f'<g transform="translate(75,2) scale(1.5)">{art()}</g>'
                '<rect x="40" y="300" width="520" height="350" rx="24" fill="#FFFFFF" stroke="#D9DDF2" stroke-width="2"/>')
        write(f"ui/stake_{name}", 600, 700, body, defs)


def vs_badge():
    write("ui/vs", 120, 120,
          '<polygon points="' + star_points(60, 60, 56, 40, 12) + '" fill="url(#g)" stroke="#B35A00" '
          'stroke-width="3" stroke-linejoin="round" filter="url(#sh)"/>'
          '<text x="60" y="76" font-family="Noto Sans" font-weight="bold" font-size="44" text-anchor="middle" '
          'fill="#FFFFFF" stroke="#B35A00" stroke-width="2.5" paint-order="stroke">VS</text>',
          SH + linear("g", [(0, "#FFE27A"), (1, "#FF8A00")]))


def hearts():
    heart = ("M0,10 C-14,0 -16,-8 -12,-13 C-8,-18 -2,-16 0,-11 C2,-16 8,-18 12,-13 "
             "C16,-8 14,0 0,10 Z")
    for f in range(8):
        t = f / 8
        parts = []
        for k, (x0, delay, size) in enumerate([(40, 0.0, 1.2), (70, 0.35, 0.9), (100, 0.7, 1.05),
                                               (55, 0.55, 0.7), (88, 0.15, 0.8)]):
            p = (t + delay) % 1.0
            y = 150 - p * 120
            x = x0 + 8 * math.sin((p + k) * 2 * math.pi)
            op = min(1.0, 4 * (1 - p)) * min(1.0, 5 * p + 0.2)
            parts.append(f'<g transform="translate({fmt(x)},{fmt(y)}) scale({fmt(size * (0.7 + 0.5 * p))})" '
                         f'opacity="{op:.2f}"><path d="{heart}" fill="url(#h)" stroke="#B0003A" stroke-width="1.2"/>'
                         '<ellipse cx="-6" cy="-9" rx="3" ry="2" fill="#FFFFFF" opacity="0.6"/></g>')
        write(f"ui/hearts_{f}", 140, 160, "".join(parts),
              linear("h", [(0, "#FF7FA8"), (1, "#E0143C")]))


def top_bar():
    """The pill that shows a balance at the top of the home screen, with room for the
    currency icon on the left and a plus button on the right."""
    write("ui/balance_bar", 220, 60,
          '<rect x="6" y="8" width="208" height="44" rx="22" fill="#14173D" opacity="0.85" filter="url(#shs)"/>'
          '<rect x="8" y="10" width="204" height="14" rx="7" fill="#FFFFFF" opacity="0.1"/>'
          '<rect x="6" y="8" width="208" height="44" rx="22" fill="none" stroke="#FFFFFF" stroke-opacity="0.25" '
          'stroke-width="2"/>', SHS)
    write("ui/plus", 40, 40,
          '<circle cx="20" cy="21" r="16" fill="#0D7A24"/><circle cx="20" cy="19" r="16" fill="url(#g)" '
          'stroke="#0D7A24" stroke-width="2"/><path d="M20,11 V27 M12,19 H28" stroke="#FFFFFF" '
          'stroke-width="5" stroke-linecap="round"/>', linear("g", [(0, "#7CF25A"), (1, "#1FAE3A")]))


def generate():
    top_bar()
    tiles()
    stake_backgrounds()
    vs_badge()
    hearts()
