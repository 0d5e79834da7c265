"""Built-in avatars (index 0 is the default), the computer's picture and the photo frame."""
from svg import fmt, linear, radial, shadow_filter, write, mix

SKIN = ["#F9D3B4", "#EDB98A", "#D08B5B", "#AE5D29", "#8D4A1F", "#FFE0C7", "#C68642", "#F1C27D"]
HAIR = ["#2B1B10", "#5A3820", "#A0522D", "#E8B04A", "#1B1B1B", "#C0392B", "#7F8C8D", "#3D2314"]
BACK = [("#7DB7FF", "#1F6FFF"), ("#FF9AA8", "#E0143C"), ("#8CF0A8", "#12A84A"), ("#FFE27A", "#FF9E00"),
        ("#D6A8FF", "#7B2CBF"), ("#8FF3EE", "#12A8A0"), ("#FFC29A", "#FF6A00"), ("#C9CEDD", "#6F7A96")]

# (skin, hair colour, hair style, background, shirt, extra)
AVATARS = [
    (0, 0, "short", 0, "#FFFFFF", None),
    (1, 1, "long", 1, "#FFD34D", None),
    (2, 4, "curly", 2, "#3A86FF", None),
    (5, 3, "bun", 3, "#8E2DE2", "glasses"),
    (3, 4, "cap", 4, "#FF4D6D", None),
    (4, 0, "hijab", 5, "#12A84A", None),
    (6, 7, "short", 6, "#1F6FFF", "beard"),
    (7, 5, "long", 7, "#2EC4B6", None),
    (0, 3, "spiky", 1, "#FFFFFF", None),
    (2, 0, "bun", 0, "#FF9E00", None),
    (1, 6, "short", 3, "#5B2FD6", "glasses"),
    (4, 4, "curly", 4, "#FFD34D", None),
    (5, 2, "long", 2, "#E0143C", None),
    (6, 0, "cap", 5, "#FFFFFF", "beard"),
    (3, 1, "spiky", 6, "#12A84A", None),
    (7, 0, "hijab", 7, "#D6A8FF", None),
]


def hair_back(style, c):
    if style == "long":
        return f'<path d="M24,44 C22,20 36,16 48,16 C60,16 74,20 72,44 L76,86 H20 Z" fill="{c}"/>'
    if style == "hijab":
        return f'<path d="M20,90 C16,60 22,18 48,16 C74,18 80,60 76,90 Z" fill="{c}"/>'
    if style == "bun":
        return f'<circle cx="48" cy="14" r="11" fill="{c}"/>'
    return ""


def hair_front(style, c, cap):
    if style == "short":
        return f'<path d="M28,40 C26,22 38,17 48,17 C60,17 71,22 68,40 C62,30 52,28 44,30 C38,31 32,34 28,40 Z" fill="{c}"/>'
    if style == "long":
        return f'<path d="M28,42 C28,24 38,19 48,19 C58,19 68,24 68,42 C60,32 50,27 40,31 C34,34 31,38 28,42 Z" fill="{c}"/>'
    if style == "curly":
        return "".join(f'<circle cx="{x}" cy="{y}" r="8" fill="{c}"/>' for x, y in
                       [(30, 34), (36, 25), (46, 21), (56, 22), (64, 28), (68, 37), (28, 42), (40, 27), (60, 31)])
    if style == "bun":
        return f'<path d="M28,40 C27,24 38,19 48,19 C58,19 69,24 68,40 C60,31 36,31 28,40 Z" fill="{c}"/>'
    if style == "cap":
        return (f'<path d="M26,38 C26,22 36,16 48,16 C60,16 70,22 70,38 Z" fill="{cap}"/>'
                f'<path d="M44,36 H82 C82,41 76,43 70,42 H44 Z" fill="{mix(cap, "#000000", 0.25)}"/>'
                f'<circle cx="48" cy="17" r="3" fill="{mix(cap, "#FFFFFF", 0.4)}"/>')
    if style == "spiky":
        return f'<path d="M27,40 L25,24 L33,28 L34,15 L42,24 L48,12 L53,23 L62,15 L62,27 L71,24 L68,40 C60,31 36,31 27,40 Z" fill="{c}"/>'
    if style == "hijab":
        return f'<path d="M26,46 C26,24 36,19 48,19 C60,19 70,24 70,46 C66,30 58,27 48,27 C38,27 30,30 26,46 Z" fill="{c}"/>'
    return ""


def avatar(i, skin, hair, style, back, shirt, extra):
    sk = SKIN[skin]
    hc = HAIR[hair]
    if style == "hijab":
        hc = ["#12A84A", "#8E2DE2", "#E0143C", "#1F6FFF"][i % 4]
    b1, b2 = BACK[back]
    defs = (radial("bg", [(0, b1), (1, b2)], 0.5, 0.35, 0.75)
            + linear("skin", [(0, mix(sk, "#FFFFFF", 0.15)), (1, sk)])
            + '<clipPath id="c"><rect x="0" y="0" width="96" height="96" rx="20"/></clipPath>')
    parts = ['<g clip-path="url(#c)"><rect width="96" height="96" fill="url(#bg)"/>',
             '<circle cx="20" cy="18" r="26" fill="#FFFFFF" opacity="0.12"/>',
             hair_back(style, hc),
             f'<path d="M14,100 C14,78 30,70 48,70 C66,70 82,78 82,100 Z" fill="{shirt}" '
             f'stroke="{mix(shirt, "#000000", 0.2)}" stroke-width="1.5"/>',
             f'<rect x="41" y="58" width="14" height="14" rx="5" fill="{mix(sk, "#000000", 0.1)}"/>',
             f'<circle cx="28" cy="46" r="5" fill="{sk}"/><circle cx="68" cy="46" r="5" fill="{sk}"/>' if style != "hijab" else "",
             f'<ellipse cx="48" cy="44" rx="20" ry="22" fill="url(#skin)"/>',
             hair_front(style, hc, ["#FF4D6D", "#1F6FFF", "#FFB020"][i % 3]),
             '<ellipse cx="40" cy="46" rx="2.6" ry="3.2" fill="#1E2145"/>'
             '<ellipse cx="56" cy="46" rx="2.6" ry="3.2" fill="#1E2145"/>'
             '<circle cx="41" cy="45" r="0.9" fill="#FFF"/><circle cx="57" cy="45" r="0.9" fill="#FFF"/>',
             f'<path d="M35,39 Q40,36 44,39 M52,39 Q56,36 61,39" fill="none" stroke="{mix(hc, "#000000", 0.2)}" '
             'stroke-width="1.8" stroke-linecap="round"/>' if style != "hijab" else
             '<path d="M35,40 Q40,37 44,40 M52,40 Q56,37 61,40" fill="none" stroke="#3D2314" stroke-width="1.8" stroke-linecap="round"/>',
             f'<ellipse cx="34" cy="53" rx="3.5" ry="2" fill="#FF7F7F" opacity="0.45"/>'
             f'<ellipse cx="62" cy="53" rx="3.5" ry="2" fill="#FF7F7F" opacity="0.45"/>',
             '<path d="M41,55 Q48,61 55,55" fill="none" stroke="#8E3B2F" stroke-width="2.2" stroke-linecap="round"/>']
    if extra == "glasses":
        parts.append('<circle cx="40" cy="46" r="6.5" fill="#FFFFFF" fill-opacity="0.2" stroke="#1E2145" stroke-width="2"/>'
                     '<circle cx="56" cy="46" r="6.5" fill="#FFFFFF" fill-opacity="0.2" stroke="#1E2145" stroke-width="2"/>'
                     '<path d="M46.5,46 H49.5" stroke="#1E2145" stroke-width="2"/>')
    if extra == "beard":
        parts.append(f'<path d="M29,48 C30,62 38,68 48,68 C58,68 66,62 67,48 C64,56 58,60 48,60 C38,60 32,56 29,48 Z" '
                     f'fill="{hc}"/><path d="M42,57 Q48,60 54,57" fill="none" stroke="#8E3B2F" stroke-width="2" '
                     'stroke-linecap="round"/>')
    parts.append('</g>')
    write(f"avatars/avatar_{i:02d}", 96, 96, "".join(parts), defs)


def computer():
    defs = (radial("bg", [(0, "#8FF3EE"), (1, "#1769E0")], 0.5, 0.35, 0.75)
            + linear("metal", [(0, "#FFFFFF"), (1, "#B9C2D8")])
            + '<clipPath id="c"><rect x="0" y="0" width="96" height="96" rx="20"/></clipPath>')
    body = ('<g clip-path="url(#c)"><rect width="96" height="96" fill="url(#bg)"/>'
            '<rect x="20" y="78" width="56" height="30" rx="10" fill="url(#metal)" stroke="#59617D" stroke-width="2"/>'
            '<line x1="48" y1="12" x2="48" y2="24" stroke="#59617D" stroke-width="3"/>'
            '<circle cx="48" cy="11" r="5" fill="#FF4D6D" stroke="#FFFFFF" stroke-width="1.5"/>'
            '<rect x="14" y="40" width="8" height="18" rx="4" fill="#59617D"/>'
            '<rect x="74" y="40" width="8" height="18" rx="4" fill="#59617D"/>'
            '<rect x="20" y="24" width="56" height="50" rx="14" fill="url(#metal)" stroke="#59617D" stroke-width="2.5"/>'
            '<rect x="27" y="33" width="42" height="24" rx="9" fill="#1E2145"/>'
            '<circle cx="39" cy="45" r="5" fill="#3CF2FF"/><circle cx="57" cy="45" r="5" fill="#3CF2FF"/>'
            '<circle cx="40.5" cy="43.5" r="1.6" fill="#FFFFFF"/><circle cx="58.5" cy="43.5" r="1.6" fill="#FFFFFF"/>'
            '<rect x="37" y="62" width="22" height="5" rx="2.5" fill="#59617D"/>'
            '<rect x="42" y="62" width="2" height="5" fill="#B9C2D8"/><rect x="48" y="62" width="2" height="5" fill="#B9C2D8"/>'
            '<rect x="54" y="62" width="2" height="5" fill="#B9C2D8"/></g>')
    write("avatars/computer", 96, 96, body, defs)


def frame(rel, ring_top, ring_bottom, edge, deco=""):
    """A photo frame: a rounded square ring, transparent inside, drawn over a 96-unit photo."""
    defs = (linear("ring", [(0, ring_top), (1, ring_bottom)])
            + shadow_filter("sh", dy=2, blur=2, opacity=0.4))
    body = (f'<path fill-rule="evenodd" d="M26,2 H78 A24,24 0 0 1 102,26 V78 A24,24 0 0 1 78,102 H26 '
            f'A24,24 0 0 1 2,78 V26 A24,24 0 0 1 26,2 Z M28,8 H76 A20,20 0 0 1 96,28 V76 A20,20 0 0 1 76,96 '
            f'H28 A20,20 0 0 1 8,76 V28 A20,20 0 0 1 28,8 Z" fill="url(#ring)" stroke="{edge}" '
            f'stroke-width="1.5" filter="url(#sh)"/>'
            f'<path d="M26,3.5 H78 A22,22 0 0 1 100,25" fill="none" stroke="#FFFFFF" stroke-width="1.8" '
            f'opacity="0.6" stroke-linecap="round"/>' + deco)
    write(rel, 104, 104, body, defs)


def generate():
    for i, a in enumerate(AVATARS):
        avatar(i, *a)
    computer()
    frame("avatars/frame", "#FFF27A", "#FF9E00", "#B36B00")
