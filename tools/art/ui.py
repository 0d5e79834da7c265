"""UI kit: buttons, panels, toggles, currency icons, prize box and wheel, spinner, badges,
celebration burst, logo, splash, privacy page, backgrounds and result headers and rows."""
import math
import random

from svg import (GOLD, INK, SEATS, SEAT_ORDER, fmt, glow_filter, linear, radial,
                 shadow_filter, star_points, text, write, mix)

SH = shadow_filter("sh", dy=4, blur=4, opacity=0.35)
SHS = shadow_filter("shs", dy=2, blur=1.5, opacity=0.35)


def pill_button(rel, w, h, top, bottom, edge):
    r = h / 2 - 4
    defs = SH + linear("g", [(0, top), (1, bottom)]) + linear("gl", [(0, "#FFFFFF", 0.55), (1, "#FFFFFF", 0.05)])
    body = (f'<rect x="6" y="8" width="{w - 12}" height="{h - 14}" rx="{fmt(r)}" fill="{edge}" filter="url(#sh)"/>'
            f'<rect x="6" y="4" width="{w - 12}" height="{h - 16}" rx="{fmt(r)}" fill="url(#g)" '
            f'stroke="{edge}" stroke-width="2"/>'
            f'<rect x="18" y="9" width="{w - 36}" height="{fmt((h - 16) * 0.42)}" rx="{fmt((h - 16) * 0.21)}" '
            'fill="url(#gl)"/>')
    write(rel, w, h, body, defs)


def buttons():
    pill_button("ui/button_primary", 280, 88, "#7CF25A", "#1FAE3A", "#0D7A24")
    pill_button("ui/button_secondary", 280, 88, "#FFCE4D", "#FF8A00", "#B35A00")
    pill_button("ui/button_blue", 280, 88, "#6CC4FF", "#1F6FFF", "#0B3FA8")
    write("ui/button_close", 56, 56,
          '<circle cx="28" cy="29" r="23" fill="#8E0C1C" filter="url(#sh)"/>'
          '<circle cx="28" cy="27" r="23" fill="url(#g)" stroke="#8E0C1C" stroke-width="2"/>'
          '<ellipse cx="28" cy="17" rx="14" ry="7" fill="#FFFFFF" opacity="0.3"/>'
          '<path d="M19,18 L37,36 M37,18 L19,36" stroke="#FFFFFF" stroke-width="6" stroke-linecap="round"/>',
          SH + linear("g", [(0, "#FF6B6B"), (1, "#E0142B")]))
    # The match's pause button: a blue disc with two bars.
    write("ui/button_pause", 64, 64,
          '<circle cx="32" cy="34" r="27" fill="#0B3FA8" filter="url(#sh)"/>'
          '<circle cx="32" cy="31" r="27" fill="url(#g)" stroke="#0B3FA8" stroke-width="2"/>'
          '<ellipse cx="32" cy="18" rx="16" ry="7" fill="#FFFFFF" opacity="0.3"/>'
          '<rect x="22" y="20" width="7" height="22" rx="2.5" fill="#FFFFFF"/>'
          '<rect x="35" y="20" width="7" height="22" rx="2.5" fill="#FFFFFF"/>',
          SH + linear("g", [(0, "#6CC4FF"), (1, "#1F6FFF")]))
    # The value picker's round button: a gold disc the value is written on.
    write("ui/button_round", 88, 88,
          '<circle cx="44" cy="47" r="38" fill="#B35A00" filter="url(#sh)"/>'
          '<circle cx="44" cy="43" r="38" fill="url(#g)" stroke="#B35A00" stroke-width="3"/>'
          '<ellipse cx="44" cy="24" rx="24" ry="11" fill="#FFFFFF" opacity="0.35"/>',
          SH + linear("g", [(0, "#FFCE4D"), (1, "#FF8A00")]))


def panels():
    defs = (SH + linear("body", [(0, "#FFFFFF"), (1, "#E8EBFA")])
            + linear("head", [(0, "#8A5CFF"), (1, "#5B2FD6")]))
    for rel, w, h in [("ui/panel", 600, 760), ("ui/popup", 560, 400)]:
        body = (f'<rect x="10" y="10" width="{w - 20}" height="{h - 22}" rx="34" fill="url(#body)" '
                f'stroke="#5B2FD6" stroke-width="4" filter="url(#sh)"/>'
                f'<path d="M12,44 A32,32 0 0 1 44,12 H{w - 44} A32,32 0 0 1 {w - 12},44 V96 H12 Z" '
                'fill="url(#head)"/>'
                f'<rect x="30" y="20" width="{w - 60}" height="26" rx="13" fill="#FFFFFF" opacity="0.18"/>'
                f'<rect x="26" y="112" width="{w - 52}" height="{h - 150}" rx="22" fill="#FFFFFF" '
                'stroke="#D9DDF2" stroke-width="2"/>')
        write(rel, w, h, body, defs)
    write("ui/input_field", 480, 72,
          '<rect x="4" y="4" width="472" height="64" rx="20" fill="#FFFFFF" stroke="#B9C0E6" '
          'stroke-width="3"/><rect x="8" y="8" width="464" height="10" rx="5" fill="#000" opacity="0.06"/>')
    write("ui/row", 560, 96,
          '<rect x="4" y="6" width="552" height="84" rx="22" fill="#FFFFFF" filter="url(#shs)"/>'
          '<rect x="4" y="6" width="552" height="84" rx="22" fill="none" stroke="#D9DDF2" stroke-width="2"/>',
          SHS)


def toggle(kind, on):
    top, bottom, edge = ("#6CC4FF", "#1F6FFF", "#0B3FA8") if on else ("#C9CEDD", "#8990A8", "#5D6480")
    icon = {
        "music": '<path d="M33,20 V44 A6,6 0 1 1 29,38.5 V24 L49,19 V40 A6,6 0 1 1 45,34.5 V25 Z" fill="#FFFFFF"/>',
        "sound": ('<path d="M22,34 H30 L40,25 V55 L30,46 H22 Z" fill="#FFFFFF" stroke="#FFFFFF" '
                  'stroke-width="2" stroke-linejoin="round"/>'
                  '<path d="M46,32 A10,10 0 0 1 46,48 M51,27 A17,17 0 0 1 51,53" fill="none" '
                  'stroke="#FFFFFF" stroke-width="3.5" stroke-linecap="round"/>'),
        "vibration": ('<rect x="31" y="21" width="18" height="36" rx="4" fill="#FFFFFF"/>'
                      '<rect x="34" y="25" width="12" height="24" rx="1.5" fill="url(#g)"/>'
                      '<path d="M25,29 L21,33 L25,37 L21,41 L25,45 M55,29 L59,33 L55,37 L59,41 L55,45" '
                      'fill="none" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round" '
                      'stroke-linejoin="round"/>'),
    }[kind]
    slash = '' if on else ('<path d="M20,20 L60,60" stroke="#E0142B" stroke-width="7" '
                           'stroke-linecap="round"/><path d="M20,20 L60,60" stroke="#FF6B6B" '
                           'stroke-width="3" stroke-linecap="round"/>')
    body = (f'<circle cx="40" cy="42" r="33" fill="{edge}" filter="url(#sh)"/>'
            f'<circle cx="40" cy="39" r="33" fill="url(#g)" stroke="{edge}" stroke-width="2.5"/>'
            '<ellipse cx="40" cy="24" rx="22" ry="10" fill="#FFFFFF" opacity="0.25"/>'
            f'<g transform="translate(0,-1)">{icon}</g>{slash}')
    write(f"ui/toggle_{kind}_{'on' if on else 'off'}", 80, 80, body,
          SH + linear("g", [(0, top), (1, bottom)]))


def coin_body(cx, cy, r, squash=1.0):
    return (f'<g transform="translate({fmt(cx)},{fmt(cy)}) scale({fmt(squash)},1)">'
            f'<circle r="{fmt(r)}" cy="{fmt(r * 0.1)}" fill="#B36B00"/>'
            f'<circle r="{fmt(r)}" fill="url(#coin)" stroke="#B36B00" stroke-width="{fmt(r * 0.08)}"/>'
            f'<circle r="{fmt(r * 0.72)}" fill="none" stroke="#FFF3B0" stroke-width="{fmt(r * 0.08)}" opacity="0.9"/>'
            f'<polygon points="{star_points(0, 0, r * 0.48, r * 0.2)}" fill="#E89B00"/>'
            f'<ellipse cx="{fmt(-r * 0.35)}" cy="{fmt(-r * 0.42)}" rx="{fmt(r * 0.32)}" ry="{fmt(r * 0.16)}" '
            f'fill="#FFFFFF" opacity="0.6" transform="rotate(-35 {fmt(-r * 0.35)} {fmt(-r * 0.42)})"/></g>')


COIN_DEFS = radial("coin", [(0, "#FFF2A6"), (0.6, "#FFC82E"), (1, "#F29A00")], 0.35, 0.3, 0.8)


def currency():
    write("ui/coin", 48, 48, f'<g filter="url(#shs)">{coin_body(24, 23, 19)}</g>', SHS + COIN_DEFS)
    write("ui/coin_sprite", 32, 32, coin_body(16, 15.5, 13, 0.85), COIN_DEFS)
    gem = ('<g filter="url(#shs)"><polygon points="12,10 36,10 45,20 24,44 3,20" fill="url(#gem)" '
           'stroke="#0F7A3D" stroke-width="2" stroke-linejoin="round"/>'
           '<polygon points="12,10 18,20 3,20" fill="#FFFFFF" opacity="0.35"/>'
           '<polygon points="18,20 30,20 24,44" fill="#FFFFFF" opacity="0.18"/>'
           '<polygon points="12,10 36,10 30,20 18,20" fill="#FFFFFF" opacity="0.45"/>'
           '<polyline points="3,20 45,20" fill="none" stroke="#0F7A3D" stroke-width="1.2"/></g>')
    write("ui/gem", 48, 48, gem, SHS + linear("gem", [(0, "#7DFFB5"), (1, "#12B857")]))
    write("ui/coins_stack", 96, 80,
          "".join(coin_body(30 + 18 * (i % 3), 58 - 12 * (i // 3) - 4 * (i % 2), 18) for i in range(5)),
          COIN_DEFS)


def prize_box(opened):
    defs = (SH + linear("box", [(0, "#B07CFF"), (1, "#6A2FE0")])
            + linear("lid", [(0, "#C99CFF"), (1, "#7B3CF0")])
            + radial("shine", [(0, "#FFF6B0", 1), (1, "#FFD34D", 0)]))
    body = []
    if opened:
        body.append('<circle cx="80" cy="70" r="60" fill="url(#shine)"/>')
        for i in range(10):
            a = math.radians(-90 + (i - 4.5) * 18)
            body.append(f'<line x1="80" y1="80" x2="{fmt(80 + 75 * math.cos(a))}" '
                        f'y2="{fmt(80 + 75 * math.sin(a))}" stroke="#FFE27A" stroke-width="5" '
                        'stroke-linecap="round" opacity="0.7"/>')
        body.append(coin_body(62, 66, 15) + coin_body(92, 60, 16) + coin_body(78, 76, 15))
    body.append('<g filter="url(#sh)"><rect x="28" y="78" width="104" height="70" rx="10" fill="url(#box)" '
                'stroke="#4A1CA8" stroke-width="3"/>'
                '<rect x="70" y="78" width="20" height="70" fill="#FFD34D" stroke="#C47F00" stroke-width="2"/>')
    if opened:
        body.append('<g transform="rotate(-28 28 70)"><rect x="22" y="56" width="116" height="26" rx="8" '
                    'fill="url(#lid)" stroke="#4A1CA8" stroke-width="3"/>'
                    '<rect x="70" y="56" width="20" height="26" fill="#FFD34D" stroke="#C47F00" stroke-width="2"/></g>')
    else:
        body.append('<rect x="22" y="60" width="116" height="26" rx="8" fill="url(#lid)" stroke="#4A1CA8" '
                    'stroke-width="3"/><rect x="70" y="60" width="20" height="26" fill="#FFD34D" '
                    'stroke="#C47F00" stroke-width="2"/>'
                    '<path d="M80,60 C64,36 46,44 56,58 Z M80,60 C96,36 114,44 104,58 Z" fill="#FFD34D" '
                    'stroke="#C47F00" stroke-width="2.5" stroke-linejoin="round"/>')
    body.append('</g>')
    write(f"ui/prize_box_{'open' if opened else 'closed'}", 160, 160, "".join(body), defs + COIN_DEFS)


def wheel():
    cx = cy = 280
    r = 250
    colours = ["#FF4D6D", "#FFB020", "#2EC4B6", "#3A86FF", "#8E2DE2", "#FF7A00"] * 2
    parts = [f'<circle cx="{cx}" cy="{cy + 6}" r="{r + 22}" fill="#000" opacity="0.3" filter="url(#blur)"/>',
             f'<circle cx="{cx}" cy="{cy}" r="{r + 22}" fill="url(#rim)" stroke="#8A4B00" stroke-width="4"/>']
    # Sector 0 is centred at the top (the pointer's place); sectors follow clockwise.
    for i in range(12):
        a0 = math.radians(-90 - 15 + 30 * i)
        a1 = a0 + math.radians(30)
        x0, y0 = cx + r * math.cos(a0), cy + r * math.sin(a0)
        x1, y1 = cx + r * math.cos(a1), cy + r * math.sin(a1)
        c = colours[i]
        parts.append(f'<path d="M{cx},{cy} L{fmt(x0)},{fmt(y0)} A{r},{r} 0 0 1 {fmt(x1)},{fmt(y1)} Z" '
                     f'fill="{c}" stroke="#FFFFFF" stroke-width="3"/>')
        am = math.radians(-90 + 30 * i)
        parts.append(f'<path d="M{cx},{cy} L{fmt(x0)},{fmt(y0)} A{r},{r} 0 0 1 {fmt(x1)},{fmt(y1)} Z" '
                     'fill="url(#sheen)"/>')
        px, py = cx + 205 * math.cos(am), cy + 205 * math.sin(am)
        parts.append(f'<g transform="rotate({fmt(30 * i)} {fmt(px)} {fmt(py)})">{coin_body(px, py, 17)}</g>')
    for i in range(24):
        a = math.radians(-90 + 15 * i)
        parts.append(f'<circle cx="{fmt(cx + (r + 11) * math.cos(a))}" cy="{fmt(cy + (r + 11) * math.sin(a))}" '
                     f'r="5" fill="{"#FFFFFF" if i % 2 else "#FFF0A0"}"/>')
    parts.append(f'<circle cx="{cx}" cy="{cy}" r="44" fill="url(#hub)" stroke="#8A4B00" stroke-width="4"/>'
                 f'<polygon points="{star_points(cx, cy, 26, 11)}" fill="#FFFFFF"/>')
    defs = (linear("rim", [(0, "#FFE27A"), (1, "#E08A00")])
            + radial("sheen", [(0, "#FFFFFF", 0.35), (0.7, "#FFFFFF", 0), (1, "#000000", 0.12)])
            + radial("hub", [(0, "#FFF2A6"), (1, "#F29A00")])
            + '<filter id="blur"><feGaussianBlur stdDeviation="6"/></filter>' + COIN_DEFS)
    write("ui/wheel", 560, 560, "".join(parts), defs)
    write("ui/wheel_pointer", 64, 84,
          '<path d="M32,80 L8,26 A26,26 0 1 1 56,26 Z" fill="url(#pg)" stroke="#8E0C1C" stroke-width="3" '
          'stroke-linejoin="round" filter="url(#sh)"/><circle cx="32" cy="24" r="9" fill="#FFFFFF"/>',
          SH + linear("pg", [(0, "#FF6B6B"), (1, "#D90429")]))


def spinner():
    parts = []
    for i in range(12):
        a = math.radians(-90 + 30 * i)
        op = 0.2 + 0.8 * (i / 11)
        parts.append(f'<circle cx="{fmt(40 + 28 * math.cos(a))}" cy="{fmt(40 + 28 * math.sin(a))}" '
                     f'r="{fmt(3 + 3 * i / 11)}" fill="#FFFFFF" opacity="{op:.2f}"/>')
    write("ui/spinner", 80, 80, "".join(parts))


def face(mood):
    happy = mood == "happy"
    defs = SH + radial("f", [(0, "#FFF08A"), (0.7, "#FFC83D"), (1, "#F29A00")], 0.4, 0.35, 0.7)
    bubble = ('<path d="M10,8 H70 A8,8 0 0 1 78,16 V58 A8,8 0 0 1 70,66 H48 L40,78 L32,66 H10 '
              'A8,8 0 0 1 2,58 V16 A8,8 0 0 1 10,8 Z" fill="#FFFFFF" stroke="#D9DDF2" stroke-width="2" '
              'filter="url(#sh)"/>')
    f = '<circle cx="40" cy="37" r="24" fill="url(#f)" stroke="#D98300" stroke-width="1.5"/>'
    if happy:
        f += ('<path d="M29,32 Q32,27 35,32 M45,32 Q48,27 51,32" fill="none" stroke="#5A2D00" stroke-width="2.6" '
              'stroke-linecap="round"/>'
              '<path d="M28,40 Q40,56 52,40 Z" fill="#7A1F1F" stroke="#5A2D00" stroke-width="1.5" stroke-linejoin="round"/>'
              '<path d="M33,47 Q40,52 47,47 Q40,45 33,47 Z" fill="#FF6F91"/>'
              '<ellipse cx="26" cy="41" rx="3.5" ry="2.2" fill="#FF7F7F" opacity="0.7"/>'
              '<ellipse cx="54" cy="41" rx="3.5" ry="2.2" fill="#FF7F7F" opacity="0.7"/>')
    else:
        f += ('<path d="M28,30 Q32,33 36,30 M44,30 Q48,33 52,30" fill="none" stroke="#5A2D00" stroke-width="2.6" '
              'stroke-linecap="round"/>'
              '<path d="M31,50 Q40,41 49,50" fill="none" stroke="#5A2D00" stroke-width="2.8" stroke-linecap="round"/>'
              '<path d="M30,33 C27,40 25,48 28,56 C30,59 34,57 33,52 C32,45 31,39 30,33 Z" fill="#4FC3FF" opacity="0.95"/>'
              '<path d="M50,33 C53,40 55,48 52,56 C50,59 46,57 47,52 C48,45 49,39 50,33 Z" fill="#4FC3FF" opacity="0.95"/>')
    write(f"ui/kill_{'happy' if happy else 'cry'}", 80, 80, bubble + f, defs)


def burst():
    rnd = random.Random(4)
    parts = ['<circle cx="200" cy="200" r="150" fill="url(#core)"/>']
    for i in range(16):
        a = math.radians(i * 22.5)
        a2 = math.radians(i * 22.5 + 7)
        parts.append(f'<polygon points="200,200 {fmt(200 + 195 * math.cos(a))},{fmt(200 + 195 * math.sin(a))} '
                     f'{fmt(200 + 195 * math.cos(a2))},{fmt(200 + 195 * math.sin(a2))}" fill="#FFD34D" opacity="0.6"/>')
    cols = ["#FF4D6D", "#FFD34D", "#2EC4B6", "#3A86FF", "#8E2DE2", "#7CF25A"]
    for i in range(40):
        ang = rnd.uniform(0, 2 * math.pi)
        dist = rnd.uniform(60, 185)
        x, y = 200 + dist * math.cos(ang), 200 + dist * math.sin(ang)
        c = cols[i % len(cols)]
        if i % 3 == 0:
            parts.append(f'<polygon points="{star_points(x, y, 9, 4)}" fill="{c}"/>')
        else:
            parts.append(f'<rect x="{fmt(x - 5)}" y="{fmt(y - 2.5)}" width="10" height="5" rx="1.5" fill="{c}" '
                         f'transform="rotate({rnd.randint(0, 180)} {fmt(x)} {fmt(y)})"/>')
    write("ui/burst", 400, 400, "".join(parts),
          radial("core", [(0, "#FFFFFF", 0.95), (0.4, "#FFF3B0", 0.7), (1, "#FFD34D", 0)]))


def icons():
    star = lambda fill, stroke: (f'<polygon points="{star_points(32, 34, 28, 13)}" fill="{fill}" stroke="{stroke}" '
                                 'stroke-width="3" stroke-linejoin="round" filter="url(#shs)"/>')
    write("ui/star_on", 64, 64, star("url(#g)", "#C47F00")
          + '<ellipse cx="25" cy="24" rx="6" ry="3.5" fill="#FFFFFF" opacity="0.6" transform="rotate(-30 25 24)"/>',
          SHS + linear("g", [(0, "#FFEF8A"), (1, "#FFB800")]))
    write("ui/star_off", 64, 64, star("#D5D9E8", "#9AA3BD"), SHS)
    write("ui/tick", 48, 48,
          '<circle cx="24" cy="24" r="20" fill="#1FAE3A" stroke="#FFFFFF" stroke-width="3" filter="url(#shs)"/>'
          '<path d="M14,24 L21,31 L34,17" fill="none" stroke="#FFFFFF" stroke-width="5" stroke-linecap="round" '
          'stroke-linejoin="round"/>', SHS)
    write("ui/lock", 48, 48,
          '<path d="M15,22 V16 A9,9 0 0 1 33,16 V22" fill="none" stroke="#59617D" stroke-width="5"/>'
          '<rect x="10" y="21" width="28" height="22" rx="5" fill="url(#g)" stroke="#59617D" stroke-width="2" '
          'filter="url(#shs)"/><circle cx="24" cy="31" r="3.5" fill="#59617D"/>',
          SHS + linear("g", [(0, "#FFE27A"), (1, "#FFB020")]))
    round_icon = lambda rel, inner, c1, c2, edge: write(
        rel, 72, 72, f'<circle cx="36" cy="38" r="30" fill="{edge}" filter="url(#sh)"/>'
        f'<circle cx="36" cy="35" r="30" fill="url(#g)" stroke="{edge}" stroke-width="2.5"/>'
        '<ellipse cx="36" cy="21" rx="19" ry="8" fill="#FFFFFF" opacity="0.25"/>' + inner,
        SH + linear("g", [(0, c1), (1, c2)]))
    round_icon("ui/icon_chat", '<path d="M20,22 H52 A5,5 0 0 1 57,27 V42 A5,5 0 0 1 52,47 H34 L25,55 V47 H20 '
               'A5,5 0 0 1 15,42 V27 A5,5 0 0 1 20,22 Z" fill="#FFFFFF"/>'
               '<circle cx="27" cy="35" r="3" fill="#1F6FFF"/><circle cx="36" cy="35" r="3" fill="#1F6FFF"/>'
               '<circle cx="45" cy="35" r="3" fill="#1F6FFF"/>', "#6CC4FF", "#1F6FFF", "#0B3FA8")
    round_icon("ui/icon_settings", gear(36, 35), "#C9CEDD", "#7A83A3", "#4A5270")
    round_icon("ui/icon_home", '<path d="M18,36 L36,20 L54,36 M23,33 V51 H32 V41 H40 V51 H49 V33" fill="#FFFFFF" '
               'stroke="#FFFFFF" stroke-width="3" stroke-linejoin="round"/>', "#FFCE4D", "#FF8A00", "#B35A00")
    round_icon("ui/icon_share", '<circle cx="24" cy="36" r="6" fill="#FFFFFF"/><circle cx="47" cy="24" r="6" fill="#FFFFFF"/>'
               '<circle cx="47" cy="48" r="6" fill="#FFFFFF"/><path d="M24,36 L47,24 M24,36 L47,48" stroke="#FFFFFF" '
               'stroke-width="4"/>', "#7CF25A", "#1FAE3A", "#0D7A24")
    round_icon("ui/icon_back", '<path d="M42,20 L26,35 L42,50" fill="none" stroke="#FFFFFF" stroke-width="7" '
               'stroke-linecap="round" stroke-linejoin="round"/>', "#FF8A8A", "#E0142B", "#8E0C1C")
    round_icon("ui/icon_exit", '<path d="M30,22 H22 V48 H30 M33,35 H52 M45,28 L52,35 L45,42" fill="none" '
               'stroke="#FFFFFF" stroke-width="5" stroke-linecap="round" stroke-linejoin="round"/>',
               "#FF8A8A", "#E0142B", "#8E0C1C")
    round_icon("ui/icon_shop", '<path d="M22,30 H50 L47,53 H25 Z" fill="#FFFFFF" stroke="#FFFFFF" '
               'stroke-width="3" stroke-linejoin="round"/><path d="M29,31 V26 A7,7 0 0 1 43,26 V31" '
               'fill="none" stroke="#FFFFFF" stroke-width="4" stroke-linecap="round"/>'
               '<circle cx="30" cy="36" r="2.5" fill="#B0479E"/><circle cx="42" cy="36" r="2.5" fill="#B0479E"/>',
               "#F59CE6", "#C447B0", "#7A1F6C")
    write("ui/chat_bubble", 200, 90,
          '<path d="M16,6 H184 A12,12 0 0 1 196,18 V62 A12,12 0 0 1 184,74 H44 L28,88 L30,74 H16 '
          'A12,12 0 0 1 4,62 V18 A12,12 0 0 1 16,6 Z" fill="#FFFFFF" stroke="#D9DDF2" stroke-width="2" '
          'filter="url(#shs)"/>', SHS)


def gear(cx, cy):
    pts = []
    for i in range(16):
        r = 19 if i % 2 == 0 else 14
        for da in (-9, 9):
            a = math.radians(i * 22.5 + da)
            pts.append(f"{fmt(cx + r * math.cos(a))},{fmt(cy + r * math.sin(a))}")
    return (f'<polygon points="{" ".join(pts)}" fill="#FFFFFF" stroke="#FFFFFF" stroke-width="2" '
            f'stroke-linejoin="round"/><circle cx="{cx}" cy="{cy}" r="6" fill="#7A83A3"/>')


def logo_group(x, y, scale=1.0):
    """The 'Quorlan' word mark with a dice and a pawn, centred on (x, y)."""
    word = "Quorlan"
    size = 96
    return (f'<g transform="translate({fmt(x)},{fmt(y)}) scale({fmt(scale)})">'
            f'<g transform="translate(0,8)" opacity="0.35">{text(0, 30, word, size, fill="#000")}</g>'
            + text(0, 30, word, size, fill="#4A1CA8",
                   extra='stroke="#4A1CA8" stroke-width="16" stroke-linejoin="round"')
            + text(0, 30, word, size, fill="url(#logo)",
                   extra='stroke="#FFFFFF" stroke-width="4" stroke-linejoin="round"')
            + '<g transform="translate(150,-70) rotate(18)">'
              '<rect x="-26" y="-24" width="52" height="52" rx="11" fill="#B9C2D8"/>'
              '<rect x="-26" y="-26" width="52" height="50" rx="11" fill="#FFFFFF" stroke="#4A1CA8" stroke-width="3"/>'
              '<circle cx="-11" cy="-12" r="5" fill="#E0142B"/><circle cx="0" cy="-1" r="5" fill="#E0142B"/>'
              '<circle cx="11" cy="10" r="5" fill="#E0142B"/></g>'
            + '<g transform="translate(-205,-58) rotate(-14)">'
              '<path d="M0,40 C-5,31 -16,22 -16,9 A16,16 0 1 1 16,9 C16,22 5,31 0,40 Z" fill="#1FAE3A" '
              'stroke="#0A7430" stroke-width="3"/><circle cx="0" cy="8" r="7" fill="#FFFFFF"/></g>'
            + '</g>')


LOGO_DEFS = linear("logo", [(0, "#FFF27A"), (0.5, "#FFC20E"), (1, "#FF8A00")])


def backdrop(top, bottom, seed, motif="dots"):
    rnd = random.Random(seed)
    parts = ['<rect width="720" height="1280" fill="url(#bg)"/>',
             '<rect width="720" height="1280" fill="url(#vig)"/>']
    if motif == "dots":
        for _ in range(26):
            x, y, r = rnd.uniform(0, 720), rnd.uniform(0, 1280), rnd.uniform(20, 90)
            parts.append(f'<circle cx="{fmt(x)}" cy="{fmt(y)}" r="{fmt(r)}" fill="#FFFFFF" opacity="{rnd.uniform(0.03, 0.08):.2f}"/>')
    elif motif == "rays":
        for i in range(18):
            a0, a1 = math.radians(i * 20), math.radians(i * 20 + 9)
            parts.append(f'<polygon points="360,560 {fmt(360 + 1600 * math.cos(a0))},{fmt(560 + 1600 * math.sin(a0))} '
                         f'{fmt(360 + 1600 * math.cos(a1))},{fmt(560 + 1600 * math.sin(a1))}" fill="#FFFFFF" opacity="0.06"/>')
    defs = (linear("bg", [(0, top), (1, bottom)])
            + radial("vig", [(0.55, "#000000", 0), (1, "#000000", 0.35)], 0.5, 0.45, 0.8))
    return parts, defs


def screens():
    parts, defs = backdrop("#5B2FD6", "#1C1F66", 1, "rays")
    write("backgrounds/home", 720, 1280, "".join(parts), defs)
    parts, defs = backdrop("#2B2F8F", "#141743", 2, "dots")
    write("backgrounds/play", 720, 1280, "".join(parts), defs)
    parts, defs = backdrop("#7B3CF0", "#20105E", 3, "rays")
    parts.append('<circle cx="360" cy="560" r="260" fill="url(#halo)"/>')
    parts.append(logo_group(360, 560, 1.35))
    for i, colour in enumerate(SEAT_ORDER):
        s = SEATS[colour]
        x = 210 + i * 100
        parts.append(f'<circle cx="{x}" cy="820" r="26" fill="{s["base"]}" stroke="{s["dark"]}" stroke-width="4"/>'
                     f'<circle cx="{x}" cy="820" r="10" fill="#FFFFFF"/>')
    write("backgrounds/splash", 720, 1280, "".join(parts),
          defs + LOGO_DEFS + radial("halo", [(0, "#FFFFFF", 0.35), (1, "#FFFFFF", 0)]))
    parts, defs = backdrop("#3A86FF", "#1C1F66", 4, "dots")
    parts.append('<rect x="40" y="300" width="640" height="820" rx="40" fill="#FFFFFF" opacity="0.97" filter="url(#sh)"/>')
    parts.append('<g transform="translate(360,250)" filter="url(#sh)">'
                 '<path d="M0,-80 L70,-52 V0 C70,48 36,78 0,92 C-36,78 -70,48 -70,0 V-52 Z" fill="url(#shield)" '
                 'stroke="#0B3FA8" stroke-width="5"/>'
                 '<path d="M-30,2 L-8,24 L32,-20" fill="none" stroke="#FFFFFF" stroke-width="12" '
                 'stroke-linecap="round" stroke-linejoin="round"/></g>')
    parts.append('<rect x="80" y="360" width="560" height="640" rx="24" fill="#F2F4FB"/>')
    write("backgrounds/privacy", 720, 1280, "".join(parts),
          defs + SH + linear("shield", [(0, "#6CC4FF"), (1, "#1F6FFF")]))
    write("ui/logo", 560, 240, logo_group(280, 140, 1.0), LOGO_DEFS)


def results():
    kinds = {
        "win": ("#FFD34D", trophy(), ("#FFB84D", "#FF7A00", "#A34700")),
        "lose": ("#C9CEDD", broken_heart(), ("#8E9BC4", "#4F5B85", "#2E3658")),
        "gameover": ("#6CC4FF", flag_icon(), ("#B07CFF", "#6A2FE0", "#3E168F")),
    }
    for name, (accent, icon, (top, bottom, dark)) in kinds.items():
        defs = (SH + linear("ribbon", [(0, top), (1, bottom)])
                + linear("cup", [(0, "#FFF27A"), (1, "#FF9E00")]))
        # The ribbon carries the header's text (drawn by the screen from the string table);
        # the badge sits above it.
        body = (f'<path d="M20,118 L76,118 L64,146 L76,174 L20,174 L36,146 Z" fill="{dark}"/>'
                f'<path d="M580,118 L524,118 L536,146 L524,174 L580,174 L564,146 Z" fill="{dark}"/>'
                f'<path d="M60,98 H540 L558,130 L540,162 H60 L42,130 Z" fill="url(#ribbon)" '
                f'stroke="{dark}" stroke-width="3" filter="url(#sh)"/>'
                '<path d="M66,104 H534 L544,118 H56 Z" fill="#FFFFFF" opacity="0.25"/>'
                f'<circle cx="300" cy="58" r="50" fill="{accent}" stroke="#FFFFFF" stroke-width="5" '
                'filter="url(#sh)"/>'
                f'<g transform="translate(300,58)">{icon}</g>')
        write(f"results/header_{name}", 600, 190, body, defs)
    # The table the result rows stand on, so nothing of the board shows between them.
    write("results/table", 640, 480,
          '<rect x="4" y="4" width="632" height="472" rx="30" fill="url(#t)" stroke="#8A5CFF" '
          'stroke-width="4"/>',
          linear("t", [(0, "#2A2F66"), (1, "#1B1E45")]))
    for colour in SEAT_ORDER:
        s = SEATS[colour]
        write(f"results/row_{colour}", 600, 96,
              f'<rect x="6" y="6" width="588" height="82" rx="24" fill="#FFFFFF" filter="url(#sh)"/>'
              f'<path d="M30,6 H110 V88 H30 A24,24 0 0 1 6,64 V30 A24,24 0 0 1 30,6 Z" fill="url(#g)"/>'
              f'<rect x="6" y="6" width="588" height="82" rx="24" fill="none" stroke="{s["base"]}" stroke-width="3"/>'
              f'<circle cx="168" cy="47" r="33" fill="{s["light"]}" opacity="0.5"/>',
              SH + linear("g", [(0, s["light"]), (1, s["dark"])]))


def trophy():
    return ('<path d="M-22,-26 H22 V-6 A22,22 0 0 1 -22,-6 Z" fill="url(#cup)" stroke="#B36B00" stroke-width="2.5"/>'
            '<path d="M-22,-20 H-32 A10,12 0 0 0 -20,2 M22,-20 H32 A10,12 0 0 1 20,2" fill="none" '
            'stroke="#B36B00" stroke-width="4"/>'
            '<rect x="-5" y="14" width="10" height="10" fill="#FF9E00"/>'
            '<rect x="-16" y="24" width="32" height="8" rx="3" fill="#B36B00"/>'
            f'<polygon points="{star_points(0, -10, 9, 4)}" fill="#FFFFFF"/>')


def broken_heart():
    return ('<path d="M0,28 C-30,6 -34,-10 -26,-20 C-18,-30 -4,-26 0,-16 C4,-26 18,-30 26,-20 C34,-10 30,6 0,28 Z" '
            'fill="#E0142B" stroke="#8E0C1C" stroke-width="2.5"/>'
            '<path d="M0,-16 L-6,-4 L4,4 L-4,14 L0,28" fill="none" stroke="#FFFFFF" stroke-width="4" '
            'stroke-linejoin="round"/>')


def flag_icon():
    return ('<line x1="-18" y1="-28" x2="-18" y2="30" stroke="#FFFFFF" stroke-width="5" stroke-linecap="round"/>'
            '<path d="M-16,-26 H22 L14,-12 L22,2 H-16 Z" fill="#FFFFFF"/>'
            '<rect x="-16" y="-26" width="9" height="7" fill="#1E2145"/><rect x="2" y="-26" width="9" height="7" fill="#1E2145"/>'
            '<rect x="-7" y="-19" width="9" height="7" fill="#1E2145"/><rect x="-16" y="-12" width="9" height="7" fill="#1E2145"/>'
            '<rect x="2" y="-12" width="9" height="7" fill="#1E2145"/><rect x="-7" y="-5" width="9" height="7" fill="#1E2145"/>')


def generate():
    buttons()
    panels()
    for kind in ("music", "sound", "vibration"):
        toggle(kind, True)
        toggle(kind, False)
    currency()
    prize_box(False)
    prize_box(True)
    wheel()
    spinner()
    face("cry")
    face("happy")
    burst()
    icons()
    screens()
    results()
