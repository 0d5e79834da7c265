"""Small helpers shared by the art generators: SVG documents, shared filters, colours."""
import math
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
ART = ROOT / "assets" / "art"

# Seat colours: base, light (highlights, gradients) and dark (outlines, shading).
SEATS = {
    "red": {"base": "#F4333F", "light": "#FF8A90", "dark": "#A50F1C"},
    "green": {"base": "#19B84A", "light": "#72E394", "dark": "#0A7430"},
    "blue": {"base": "#1F7BFF", "light": "#7DB7FF", "dark": "#0B47AE"},
    "yellow": {"base": "#FFC20E", "light": "#FFE47D", "dark": "#B57D00"},
}
SEAT_ORDER = ["red", "green", "blue", "yellow"]

INK = "#1E2145"  # dark outline and text colour of the kit
GOLD = {"base": "#FFC83D", "light": "#FFEFA3", "dark": "#C47F00"}

written = []


def fmt(v):
    if isinstance(v, float):
        s = f"{v:.2f}".rstrip("0").rstrip(".")
        return s if s not in ("-0", "") else "0"
    return str(v)


def attrs(**kw):
    parts = []
    for k, v in kw.items():
        if v is None:
            continue
        k = k.rstrip("_").replace("_", "-")
        parts.append(f'{k}="{fmt(v)}"')
    return " ".join(parts)


def shadow_filter(fid="shadow", dy=3, blur=3, opacity=0.35, color="#000"):
    return (f'<filter id="{fid}" x="-40%" y="-40%" width="180%" height="180%">'
            f'<feGaussianBlur in="SourceAlpha" stdDeviation="{fmt(blur)}"/>'
            f'<feOffset dy="{fmt(dy)}" result="b"/>'
            f'<feFlood flood-color="{color}" flood-opacity="{fmt(opacity)}"/>'
            f'<feComposite in2="b" operator="in"/>'
            f'<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>')


def glow_filter(fid="glow", blur=4, color="#FFF", opacity=0.9):
    return (f'<filter id="{fid}" x="-50%" y="-50%" width="200%" height="200%">'
            f'<feGaussianBlur in="SourceAlpha" stdDeviation="{fmt(blur)}" result="b"/>'
            f'<feFlood flood-color="{color}" flood-opacity="{fmt(opacity)}"/>'
            f'<feComposite in2="b" operator="in"/>'
            f'<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>')


def linear(gid, stops, x1=0, y1=0, x2=0, y2=1):
    s = "".join(f'<stop offset="{fmt(o)}" stop-color="{c}"'
                + (f' stop-opacity="{fmt(a)}"' if a is not None else "") + "/>"
                for o, c, a in _stops(stops))
    return (f'<linearGradient id="{gid}" x1="{fmt(x1)}" y1="{fmt(y1)}" x2="{fmt(x2)}" '
            f'y2="{fmt(y2)}">{s}</linearGradient>')


def radial(gid, stops, cx=0.5, cy=0.5, r=0.5, fx=None, fy=None):
    s = "".join(f'<stop offset="{fmt(o)}" stop-color="{c}"'
                + (f' stop-opacity="{fmt(a)}"' if a is not None else "") + "/>"
                for o, c, a in _stops(stops))
    f = ""
    if fx is not None:
        f = f' fx="{fmt(fx)}" fy="{fmt(fy)}"'
    return (f'<radialGradient id="{gid}" cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r)}"{f}>'
            f'{s}</radialGradient>')


def _stops(stops):
    for st in stops:
        if len(st) == 2:
            yield st[0], st[1], None
        else:
            yield st


def star_points(cx, cy, r_out, r_in, n=5, rot=-90):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180 / n)
        pts.append(f"{fmt(cx + r * math.cos(a))},{fmt(cy + r * math.sin(a))}")
    return " ".join(pts)


def rounded_star_path(cx, cy, r_out, r_in, n=5, rot=-90):
    return "M" + " L".join(star_points(cx, cy, r_out, r_in, n, rot).split(" ")) + "Z"


def document(w, h, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{fmt(w)}" height="{fmt(h)}" '
            f'viewBox="0 0 {fmt(w)} {fmt(h)}">\n<defs>{defs}</defs>\n{body}\n</svg>\n')


def write(rel, w, h, body, defs=""):
    """Writes assets/art/<rel>.svg; the build renders it to assets/<rel>.png at 2x."""
    path = ART / f"{rel}.svg"
    path.parent.mkdir(parents=True, exist_ok=True)
    text = document(w, h, body, defs)
    if not path.exists() or path.read_text() != text:
        path.write_text(text)
    written.append(rel)
    return rel


def mix(c1, c2, t):
    a = [int(c1[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(c2[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(x + (y - x) * t):02X}" for x, y in zip(a, b))


def text(x, y, s, size, fill="#FFF", weight="bold", anchor="middle", extra=""):
    s = s.replace("&", "&amp;").replace("<", "&lt;")
    return (f'<text x="{fmt(x)}" y="{fmt(y)}" font-family="Noto Sans" font-weight="{weight}" '
            f'font-size="{fmt(size)}" text-anchor="{anchor}" fill="{fill}" {extra}>{s}</text>')
