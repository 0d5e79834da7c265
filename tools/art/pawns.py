"""Pawn pictures: seven sets in four colours, and the highlight ring.

Every pawn picture is 48 x 60 units; the point where the pawn stands (its square's
centre) is at (24, 51.6), the pivot given in layout.json.
"""
import math

from svg import SEATS, SEAT_ORDER, fmt, linear, radial, shadow_filter, star_points, write, mix

W, H = 48, 60
FOOT = (24, 52)
SETS = ["default", "cartoon", "moon", "dessert", "football", "crown", "egg"]


def base_defs(s):
    return "".join([
        shadow_filter("sh", dy=1.5, blur=1.2, opacity=0.45),
        radial("body", [(0, s["light"]), (0.55, s["base"]), (1, s["dark"])], 0.35, 0.3, 0.75),
        linear("vert", [(0, s["light"]), (0.45, s["base"]), (1, s["dark"])]),
        radial("gloss", [(0, "#FFFFFF", 0.9), (1, "#FFFFFF", 0)], 0.5, 0.5, 0.5),
    ])


def ground(rx=14, ry=4.2):
    return (f'<ellipse cx="{FOOT[0]}" cy="{FOOT[1]}" rx="{rx}" ry="{ry}" fill="#000" '
            f'opacity="0.28"/>')


def gloss(cx, cy, rx, ry, rot=-30):
    return (f'<ellipse cx="{fmt(cx)}" cy="{fmt(cy)}" rx="{fmt(rx)}" ry="{fmt(ry)}" '
            f'fill="url(#gloss)" transform="rotate({rot} {fmt(cx)} {fmt(cy)})"/>')


def pedestal(s, y=46, rx=13, h=6):
    """A low round plinth in the seat's dark colour that the named sets stand on."""
    return (f'<path d="M{24 - rx},{y} v{h - 2} a{rx},{h / 2 + 1} 0 0 0 {2 * rx},0 v-{h - 2} z" '
            f'fill="{s["dark"]}"/>'
            f'<ellipse cx="24" cy="{y}" rx="{rx}" ry="{h / 2 + 1}" fill="{s["base"]}" '
            f'stroke="{s["dark"]}" stroke-width="1.2"/>')


def pin(s):
    d = "M24,52 C19,43 8,34 8,21 A16,16 0 1 1 40,21 C40,34 29,43 24,52 Z"
    return (ground() + f'<g filter="url(#sh)"><path d="{d}" fill="url(#body)" '
            f'stroke="{s["dark"]}" stroke-width="2" stroke-linejoin="round"/>'
            f'<circle cx="24" cy="21" r="8.5" fill="{s["dark"]}" opacity="0.35"/>'
            f'<circle cx="24" cy="20.2" r="8" fill="#FFFFFF"/>'
            f'<circle cx="24" cy="20.2" r="4.2" fill="{s["base"]}"/>'
            + gloss(17, 12, 6, 3.5) + "</g>")


def cartoon(s):
    return (ground(15) + '<g filter="url(#sh)">'
            # feet
            f'<ellipse cx="17" cy="49" rx="6" ry="3.5" fill="{s["dark"]}"/>'
            f'<ellipse cx="31" cy="49" rx="6" ry="3.5" fill="{s["dark"]}"/>'
            # ears
            f'<circle cx="11" cy="14" r="5.5" fill="url(#body)" stroke="{s["dark"]}" stroke-width="1.6"/>'
            f'<circle cx="37" cy="14" r="5.5" fill="url(#body)" stroke="{s["dark"]}" stroke-width="1.6"/>'
            # body
            f'<ellipse cx="24" cy="30" rx="17" ry="18" fill="url(#body)" stroke="{s["dark"]}" stroke-width="2"/>'
            f'<ellipse cx="24" cy="38" rx="9" ry="7" fill="#FFFFFF" opacity="0.35"/>'
            # eyes
            '<ellipse cx="18" cy="25" rx="5" ry="6" fill="#FFFFFF" stroke="#1E2145" stroke-width="1"/>'
            '<ellipse cx="30" cy="25" rx="5" ry="6" fill="#FFFFFF" stroke="#1E2145" stroke-width="1"/>'
            '<circle cx="19" cy="26" r="2.8" fill="#1E2145"/><circle cx="29" cy="26" r="2.8" fill="#1E2145"/>'
            '<circle cx="19.8" cy="25" r="1" fill="#FFF"/><circle cx="29.8" cy="25" r="1" fill="#FFF"/>'
            # smile and cheeks
            '<path d="M19,34 Q24,39 29,34" fill="none" stroke="#1E2145" stroke-width="1.8" stroke-linecap="round"/>'
            '<ellipse cx="13" cy="32" rx="2.6" ry="1.6" fill="#FF7FA8" opacity="0.8"/>'
            '<ellipse cx="35" cy="32" rx="2.6" ry="1.6" fill="#FF7FA8" opacity="0.8"/>'
            + gloss(15, 16, 5, 3) + "</g>")


def moon(s):
    # A crescent: the big disc minus an offset disc, drawn as one path with two arcs.
    d = "M30,6 A17,17 0 1 0 38,38 A13.5,13.5 0 1 1 30,6 Z"
    return (ground() + '<g filter="url(#sh)">' + pedestal(s)
            + f'<path d="{d}" fill="url(#body)" stroke="{s["dark"]}" stroke-width="2" '
            'stroke-linejoin="round"/>'
            f'<circle cx="16" cy="28" r="2.2" fill="{s["dark"]}" opacity="0.4"/>'
            f'<circle cx="20" cy="36" r="1.6" fill="{s["dark"]}" opacity="0.4"/>'
            f'<polygon points="{star_points(36, 20, 6.5, 2.8)}" fill="#FFE066" stroke="#C98A00" '
            'stroke-width="1" stroke-linejoin="round"/>'
            + "</g>")


def dessert(s):
    wrapper = "M11,33 L37,33 L33,50 L15,50 Z"
    stripes = "".join(f'<path d="M{fmt(13 + 4.4 * i)},33 L{fmt(16.2 + 3.1 * i)},50" '
                      f'stroke="#FFFFFF" stroke-width="1.6" opacity="0.55"/>' for i in range(6))
    frosting = ("M9,34 C6,29 10,24 14,25 C13,19 20,15 24,18 C28,15 35,19 34,25 "
                "C38,24 42,29 39,34 Z")
    sprinkles = "".join(
        f'<rect x="{x}" y="{y}" width="4" height="1.6" rx="0.8" fill="{c}" '
        f'transform="rotate({r} {x + 2} {y + 0.8})"/>'
        for x, y, c, r in [(15, 27, "#FFFFFF", 30), (22, 23, "#7CF0FF", -20),
                           (29, 28, "#FFFFFF", 60), (19, 31, "#FFF27A", -40),
                           (31, 23, "#FF8AD8", 10)])
    return (ground(13) + '<g filter="url(#sh)">'
            f'<path d="{wrapper}" fill="{s["dark"]}" stroke="{mix(s["dark"], "#000000", 0.3)}" '
            'stroke-width="1.5" stroke-linejoin="round"/>' + stripes
            + f'<path d="{frosting}" fill="url(#body)" stroke="{s["dark"]}" stroke-width="1.8" '
            'stroke-linejoin="round"/>' + sprinkles
            + '<circle cx="24" cy="13" r="5" fill="#D80F3A" stroke="#7A0018" stroke-width="1.2"/>'
            '<path d="M24,8 Q26,3 30,2" fill="none" stroke="#4A7A1A" stroke-width="1.4" stroke-linecap="round"/>'
            '<circle cx="22.4" cy="11.5" r="1.5" fill="#FFFFFF" opacity="0.8"/>'
            + gloss(16, 24, 4, 2.5) + "</g>")


def football(s):
    cx, cy, r = 24, 28, 17
    # A centre pentagon with five half-visible pentagons around it, in the seat colour.
    def pent(px, py, pr, rot):
        pts = " ".join(f"{fmt(px + pr * math.cos(math.radians(rot + 72 * i)))},"
                       f"{fmt(py + pr * math.sin(math.radians(rot + 72 * i)))}" for i in range(5))
        return (f'<polygon points="{pts}" fill="{s["base"]}" stroke="{s["dark"]}" '
                'stroke-width="1" stroke-linejoin="round"/>')
    parts = [pent(cx, cy, 6.2, -90)]
    for i in range(5):
        a = math.radians(-90 + 72 * i + 36)
        parts.append(pent(cx + 14.5 * math.cos(a), cy + 14.5 * math.sin(a), 5.6, -90 + 72 * i + 36 + 180))
    seams = "".join(
        f'<line x1="{fmt(cx + 6.2 * math.cos(math.radians(-90 + 72 * i)))}" '
        f'y1="{fmt(cy + 6.2 * math.sin(math.radians(-90 + 72 * i)))}" '
        f'x2="{fmt(cx + 11 * math.cos(math.radians(-90 + 72 * i)))}" '
        f'y2="{fmt(cy + 11 * math.sin(math.radians(-90 + 72 * i)))}" '
        f'stroke="{s["dark"]}" stroke-width="1"/>' for i in range(5))
    return (ground() + '<g filter="url(#sh)">' + pedestal(s, y=46, rx=10, h=5)
            + f'<clipPath id="ball"><circle cx="{cx}" cy="{cy}" r="{r}"/></clipPath>'
            f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="#FFFFFF"/>'
            f'<g clip-path="url(#ball)">{"".join(parts)}{seams}</g>'
            f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="url(#shade)"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="none" stroke="{s["dark"]}" stroke-width="2"/>'
            + gloss(17, 18, 5, 3) + "</g>")


def crown(s):
    body = "M9,40 L7,16 L16,26 L24,10 L32,26 L41,16 L39,40 Z"
    return (ground(15) + '<g filter="url(#sh)">'
            '<ellipse cx="24" cy="45" rx="17" ry="6" fill="#7B2CBF" stroke="#4A1580" stroke-width="1.2"/>'
            '<ellipse cx="24" cy="43.5" rx="15" ry="4" fill="#9D4EDD"/>'
            f'<path d="{body}" fill="url(#vert)" stroke="{s["dark"]}" stroke-width="2" '
            'stroke-linejoin="round"/>'
            '<rect x="9" y="34" width="30" height="6" rx="2" fill="#FFC83D" stroke="#C47F00" stroke-width="1.2"/>'
            '<circle cx="7" cy="15" r="2.8" fill="#FFC83D" stroke="#C47F00" stroke-width="1"/>'
            '<circle cx="24" cy="9" r="3.2" fill="#FFC83D" stroke="#C47F00" stroke-width="1"/>'
            '<circle cx="41" cy="15" r="2.8" fill="#FFC83D" stroke="#C47F00" stroke-width="1"/>'
            '<circle cx="24" cy="26" r="3.6" fill="#FFFFFF" stroke="#C47F00" stroke-width="1"/>'
            '<circle cx="16" cy="37" r="1.8" fill="#FFFFFF"/><circle cx="32" cy="37" r="1.8" fill="#FFFFFF"/>'
            + gloss(14, 24, 3, 6, 10) + "</g>")


def egg(s):
    d = "M24,6 C35,6 41,24 41,33 C41,43 33,50 24,50 C15,50 7,43 7,33 C7,24 13,6 24,6 Z"
    zig = "M7.5,31 L12,26 L16.5,31 L21,26 L25.5,31 L30,26 L34.5,31 L39,26 L40.5,28"
    return (ground(13) + '<g filter="url(#sh)">'
            f'<path d="{d}" fill="url(#body)" stroke="{s["dark"]}" stroke-width="2"/>'
            f'<clipPath id="egg"><path d="{d}"/></clipPath>'
            f'<g clip-path="url(#egg)"><path d="{zig}" fill="none" stroke="#FFFFFF" '
            'stroke-width="3.2" stroke-linejoin="round"/>'
            '<circle cx="18" cy="40" r="3" fill="#FFFFFF" opacity="0.85"/>'
            '<circle cx="30" cy="42" r="2.2" fill="#FFFFFF" opacity="0.85"/>'
            '<circle cx="24" cy="17" r="2.4" fill="#FFFFFF" opacity="0.85"/>'
            '<circle cx="32" cy="35" r="1.6" fill="#FFFFFF" opacity="0.85"/></g>'
            + gloss(17, 17, 4, 7, 15) + "</g>")


DRAW = {"default": pin, "cartoon": cartoon, "moon": moon, "dessert": dessert,
        "football": football, "crown": crown, "egg": egg}


def ring():
    defs = (radial("glow", [(0.62, "#FFFFFF", 0), (0.78, "#FFF6B0", 0.9), (1, "#FFD34D", 0)])
            + shadow_filter("sh", dy=0, blur=1.5, opacity=0.5))
    body = ('<circle cx="32" cy="32" r="31" fill="url(#glow)"/>'
            '<circle cx="32" cy="32" r="24" fill="none" stroke="#FFFFFF" stroke-width="4" '
            'filter="url(#sh)"/>'
            '<circle cx="32" cy="32" r="24" fill="none" stroke="#FFC83D" stroke-width="2.5" '
            'stroke-dasharray="9 5.1" stroke-linecap="round"/>')
    write("pawns/ring", 64, 64, body, defs)


def generate():
    for name in SETS:
        for colour in SEAT_ORDER:
            s = SEATS[colour]
            defs = base_defs(s) + radial("shade", [(0.6, "#000", 0), (1, "#000", 0.25)], 0.4, 0.35, 0.7)
            write(f"pawns/{name}/{colour}", W, H, DRAW[name](s), defs)
    ring()
