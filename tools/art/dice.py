"""Dice faces, rolling frames, the small value pictures and the pieces of a dice panel."""
import math

from svg import (GOLD, INK, SEATS, SEAT_ORDER, fmt, glow_filter, linear, radial,
                 shadow_filter, star_points, text, write, mix)

PIPS = {
    1: [(0, 0)],
    2: [(-1, -1), (1, 1)],
    3: [(-1, -1), (0, 0), (1, 1)],
    4: [(-1, -1), (1, -1), (-1, 1), (1, 1)],
    5: [(-1, -1), (1, -1), (0, 0), (-1, 1), (1, 1)],
    6: [(-1, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), (1, 1)],
}

DICE_DEFS = (shadow_filter("sh", dy=3, blur=2.5, opacity=0.4)
             + linear("cube", [(0, "#FFFFFF"), (1, "#E3E7F2")], 0, 0, 1, 1)
             + linear("edge", [(0, "#D5DAE8"), (1, "#A9B1C9")], 0, 0, 1, 1)
             + radial("pip", [(0, "#4A4F86"), (1, INK)], 0.35, 0.35, 0.7)
             + radial("pip1", [(0, "#FF6A73"), (1, "#C8102E")], 0.35, 0.35, 0.7))


def face_group(n, size, pip_r=None):
    """A dice face centred on (0, 0) with sides of `size` units."""
    h = size / 2
    r = size * 0.2
    pip_r = pip_r or size * (0.15 if n == 1 else 0.1)
    step = size * 0.26
    parts = [f'<rect x="{fmt(-h)}" y="{fmt(-h + size * 0.05)}" width="{fmt(size)}" '
             f'height="{fmt(size)}" rx="{fmt(r)}" fill="url(#edge)"/>',
             f'<rect x="{fmt(-h)}" y="{fmt(-h)}" width="{fmt(size)}" height="{fmt(size * 0.95)}" '
             f'rx="{fmt(r)}" fill="url(#cube)"/>']
    fill = "url(#pip1)" if n == 1 else "url(#pip)"
    for dx, dy in PIPS[n]:
        parts.append(f'<circle cx="{fmt(dx * step)}" cy="{fmt(dy * step - size * 0.025)}" '
                     f'r="{fmt(pip_r)}" fill="{fill}"/>')
    return "".join(parts)


def faces():
    for n in range(1, 7):
        write(f"dice/face_{n}", 80, 80,
              f'<g transform="translate(40,39)" filter="url(#sh)">{face_group(n, 66)}</g>',
              DICE_DEFS)
        write(f"dice/value_{n}", 30, 30,
              f'<g transform="translate(15,14.5)">{face_group(n, 26)}</g>', DICE_DEFS)


def rolling():
    order = [3, 5, 2, 6, 1, 4, 5, 2]
    for i, n in enumerate(order):
        angle = 20 + i * 45
        squash = 0.72 + 0.28 * abs(math.cos(math.radians(i * 67)))
        streaks = []
        for k in range(3):
            rr = 30 + k * 4
            a0 = angle + 140 + k * 25
            a1 = a0 + 70
            x0, y0 = 40 + rr * math.cos(math.radians(a0)), 40 + rr * math.sin(math.radians(a0))
            x1, y1 = 40 + rr * math.cos(math.radians(a1)), 40 + rr * math.sin(math.radians(a1))
            streaks.append(f'<path d="M{fmt(x0)},{fmt(y0)} A{rr},{rr} 0 0 1 {fmt(x1)},{fmt(y1)}" '
                           f'fill="none" stroke="#FFFFFF" stroke-width="{3 - k * 0.6:.1f}" '
                           f'stroke-linecap="round" opacity="{0.7 - k * 0.15:.2f}"/>')
        body = ("".join(streaks)
                + f'<g transform="translate(40,40) rotate({angle}) scale({squash:.2f},1)" '
                f'filter="url(#sh)">{face_group(n, 58)}</g>')
        write(f"dice/roll_{i}", 80, 80, body, DICE_DEFS)


def panel(colour):
    s = SEATS[colour]
    defs = (shadow_filter("sh", dy=4, blur=4, opacity=0.4)
            + shadow_filter("in", dy=1.5, blur=1.5, opacity=0.35)
            + linear("bg", [(0, s["light"]), (0.5, s["base"]), (1, s["dark"])])
            + linear("slot", [(0, "#262A5C"), (1, "#3B418A")]))
    body = (f'<rect x="6" y="6" width="228" height="108" rx="22" fill="url(#bg)" '
            f'stroke="{s["dark"]}" stroke-width="2" filter="url(#sh)"/>'
            '<rect x="10" y="9" width="220" height="40" rx="18" fill="#FFFFFF" opacity="0.18"/>'
            # photo area on the left, dice slot on the right
            '<rect x="14" y="14" width="92" height="92" rx="18" fill="#FFFFFF" filter="url(#in)"/>'
            '<rect x="19" y="19" width="82" height="82" rx="14" fill="#E9ECF7"/>'
            '<rect x="128" y="12" width="96" height="96" rx="20" fill="url(#slot)" '
            'filter="url(#in)"/>'
            '<rect x="128" y="12" width="96" height="96" rx="20" fill="none" stroke="#FFFFFF" '
            'stroke-width="2" opacity="0.5"/>')
    write(f"dice/panel_{colour}", 240, 120, body, defs)


def pieces():
    # Name plate under the photo.
    write("dice/name_plate", 200, 34,
          '<rect x="2" y="3" width="196" height="28" rx="14" fill="#14173D" opacity="0.85" '
          'filter="url(#sh)"/><rect x="4" y="4.5" width="192" height="10" rx="5" fill="#FFFFFF" '
          'opacity="0.12"/>', shadow_filter("sh", dy=2, blur=1.5, opacity=0.4))
    # Radial turn timer: a bright ring the engine fills radially over the photo area.
    write("dice/timer_ring", 108, 108,
          '<circle cx="54" cy="54" r="47" fill="none" stroke="url(#tg)" stroke-width="8" '
          'filter="url(#gl)"/>',
          linear("tg", [(0, "#B6FF5C"), (1, "#1FD65F")]) + glow_filter("gl", 2.5, "#B6FF5C", 0.7))
    # Turn arrow, pointing down at the panel.
    write("dice/arrow", 44, 44,
          '<path d="M14,4 H30 V20 H40 L22,40 L4,20 H14 Z" fill="url(#ag)" stroke="#B36B00" '
          'stroke-width="2.2" stroke-linejoin="round" filter="url(#sh)"/>'
          '<path d="M17,7 H22 V22 H17 Z" fill="#FFFFFF" opacity="0.45"/>',
          linear("ag", [(0, "#FFE680"), (1, "#FFA412")]) + shadow_filter("sh", 2, 1.5, 0.4))
    # Bot indicator: a small robot head on a blue badge.
    write("dice/bot", 48, 48, robot_badge(), shadow_filter("sh", 2, 1.5, 0.4)
          + linear("bb", [(0, "#6FD0FF"), (1, "#1769E0")]))
    # Waiting picture shown in the dice slot when it is not the seat's turn.
    write("dice/waiting", 80, 80, hourglass(), shadow_filter("sh", 2, 2, 0.4)
          + linear("glass", [(0, "#FFFFFF"), (1, "#D8E6FF")])
          + linear("sand", [(0, "#FFE27A"), (1, "#FFB020")]))
    # Redo button and its countdown ring.
    write("dice/redo", 64, 64,
          '<circle cx="32" cy="32" r="27" fill="url(#rg)" stroke="#8A3BD1" stroke-width="2.5" '
          'filter="url(#sh)"/>'
          '<ellipse cx="32" cy="20" rx="18" ry="9" fill="#FFFFFF" opacity="0.25"/>'
          '<path d="M42,25 A12,12 0 1 0 43,37" fill="none" stroke="#FFFFFF" stroke-width="5" '
          'stroke-linecap="round"/>'
          '<path d="M36,19 L46,22 L42,31 Z" fill="#FFFFFF" stroke="#FFFFFF" stroke-width="2" '
          'stroke-linejoin="round"/>',
          linear("rg", [(0, "#D58CFF"), (1, "#8E2DE2")]) + shadow_filter("sh", 2, 2, 0.4))
    write("dice/redo_ring", 72, 72,
          '<circle cx="36" cy="36" r="32" fill="none" stroke="#FFD34D" stroke-width="5" '
          'filter="url(#gl)"/>', glow_filter("gl", 2, "#FFB800", 0.6))
    write("dice/crown", 56, 44, crown_shape(), linear("cg", [(0, GOLD["light"]), (1, GOLD["base"])])
          + shadow_filter("sh", 2, 1.5, 0.4))
    for rank, (c1, c2, c3) in {"1st": ("#FFE27A", "#FFB800", "#B37400"),
                                "2nd": ("#F4F7FF", "#B9C2D8", "#6F7A96"),
                                "3rd": ("#FFC29A", "#D9783B", "#8A4012")}.items():
        write(f"dice/status_{rank}", 80, 80, medal(rank, c3), linear("m", [(0, c1), (1, c2)])
              + shadow_filter("sh", 3, 2, 0.45) + linear("rib", [(0, "#FF4D6D"), (1, "#C9184A")])
              + linear("rib2", [(0, "#4DA3FF"), (1, "#1769E0")]))
    write("dice/status_left", 80, 80, left_mark(), shadow_filter("sh", 3, 2, 0.45)
          + linear("lg", [(0, "#9AA3BD"), (1, "#59617D")]))


def robot_badge():
    return ('<circle cx="24" cy="24" r="21" fill="url(#bb)" stroke="#0E4FB0" stroke-width="2" '
            'filter="url(#sh)"/>'
            '<line x1="24" y1="9" x2="24" y2="14" stroke="#FFFFFF" stroke-width="2.2"/>'
            '<circle cx="24" cy="8.5" r="2.6" fill="#FFE066"/>'
            '<rect x="12" y="14" width="24" height="19" rx="6" fill="#FFFFFF"/>'
            '<rect x="9" y="20" width="3" height="7" rx="1.5" fill="#FFFFFF"/>'
            '<rect x="36" y="20" width="3" height="7" rx="1.5" fill="#FFFFFF"/>'
            '<circle cx="19" cy="22" r="3" fill="#1769E0"/><circle cx="29" cy="22" r="3" fill="#1769E0"/>'
            '<rect x="18" y="28" width="12" height="2.4" rx="1.2" fill="#1769E0"/>'
            '<rect x="16" y="35" width="16" height="5" rx="2.5" fill="#FFFFFF" opacity="0.8"/>')


def hourglass():
    return ('<g filter="url(#sh)">'
            '<rect x="18" y="8" width="44" height="8" rx="4" fill="#8B5A2B"/>'
            '<rect x="18" y="64" width="44" height="8" rx="4" fill="#8B5A2B"/>'
            '<path d="M24,16 H56 C56,30 44,36 44,40 C44,44 56,50 56,64 H24 C24,50 36,44 36,40 '
            'C36,36 24,30 24,16 Z" fill="url(#glass)" stroke="#6E7BA8" stroke-width="2"/>'
            '<path d="M29,22 H51 C50,30 42,34 40,38 C38,34 30,30 29,22 Z" fill="url(#sand)"/>'
            '<path d="M28,62 C30,54 36,50 40,49 C44,50 50,54 52,62 Z" fill="url(#sand)"/>'
            '<line x1="40" y1="38" x2="40" y2="50" stroke="#FFB020" stroke-width="1.6"/>'
            '<rect x="27" y="18" width="4" height="12" rx="2" fill="#FFFFFF" opacity="0.8"/></g>')


def crown_shape():
    return ('<path d="M6,36 L4,10 L17,22 L28,4 L39,22 L52,10 L50,36 Z" fill="url(#cg)" '
            'stroke="#B36B00" stroke-width="2" stroke-linejoin="round" filter="url(#sh)"/>'
            '<rect x="6" y="32" width="44" height="7" rx="3" fill="#FFB800" stroke="#B36B00" '
            'stroke-width="1.5"/>'
            '<circle cx="28" cy="24" r="4" fill="#FF3B6B" stroke="#FFFFFF" stroke-width="1.2"/>'
            '<circle cx="16" cy="29" r="2.4" fill="#3BA8FF"/><circle cx="40" cy="29" r="2.4" fill="#3BA8FF"/>')


def medal(rank, dark):
    num = rank[0]
    return ('<path d="M24,4 L34,4 L42,34 L30,38 Z" fill="url(#rib)"/>'
            '<path d="M56,4 L46,4 L38,34 L50,38 Z" fill="url(#rib2)"/>'
            f'<g filter="url(#sh)"><circle cx="40" cy="50" r="24" fill="url(#m)" stroke="{dark}" '
            'stroke-width="2.5"/>'
            f'<circle cx="40" cy="50" r="18" fill="none" stroke="{dark}" stroke-width="1.5" '
            'opacity="0.6"/>'
            f'<polygon points="{star_points(40, 50, 16, 7)}" fill="#FFFFFF" opacity="0.25"/></g>'
            + text(40, 59, num, 26, fill=dark, extra='stroke="#FFFFFF" stroke-width="0.8"')
            + '<ellipse cx="32" cy="40" rx="8" ry="4" fill="#FFFFFF" opacity="0.45" '
            'transform="rotate(-30 32 40)"/>')


def left_mark():
    return ('<g filter="url(#sh)"><circle cx="40" cy="40" r="32" fill="url(#lg)" stroke="#3C435C" '
            'stroke-width="2.5"/>'
            '<rect x="24" y="20" width="22" height="40" rx="3" fill="#FFFFFF"/>'
            '<rect x="28" y="24" width="14" height="32" rx="2" fill="#59617D"/>'
            '<path d="M44,40 H60 M54,33 L61,40 L54,47" fill="none" stroke="#FFFFFF" stroke-width="5" '
            'stroke-linecap="round" stroke-linejoin="round"/></g>')


def generate():
    faces()
    rolling()
    for colour in SEAT_ORDER:
        panel(colour)
    pieces()
