"""House advertisements served by quorlan-backend (promoting the game's modes, board themes
and pawn sets) and the plainly marked test advertisements of the test units.

Sizes are the formats' own in device units: banner 320 x 50, large banner 300 x 250,
full-screen 360 x 640 (rendered at 2x like every picture)."""
from extras import SH, SHS, globe, friends, mini_dice, mini_pawn, robot
from svg import GOLD, INK, SEAT_ORDER, SEATS, fmt, linear, radial, text, write

DEFS = SH + SHS + radial("sea", [(0, "#6CC4FF"), (1, "#1F6FFF")], 0.4, 0.35, 0.7)


def cta(x, y, w, h, label, size):
    """A gold call-to-action pill centred at (x, y)."""
    return (f'<rect x="{fmt(x - w / 2)}" y="{fmt(y - h / 2 + 3)}" width="{w}" height="{h}" rx="{fmt(h / 2)}" fill="{GOLD["dark"]}"/>'
            f'<rect x="{fmt(x - w / 2)}" y="{fmt(y - h / 2)}" width="{w}" height="{h}" rx="{fmt(h / 2)}" fill="url(#gold)"/>'
            + text(x, y + size * 0.36, label, size, INK))


def frame(w, h, top, bottom, rx):
    return (linear("bg", [(0, top), (1, bottom)]) + linear("gold", [(0, GOLD["light"]), (1, GOLD["base"])]),
            f'<rect width="{w}" height="{h}" rx="{rx}" fill="url(#bg)"/>')


def mini_board(x, y, size):
    """Four coloured yards around a cream cross, the board at a glance."""
    q = size / 2
    yards = "".join(
        f'<rect x="{fmt(x + dx * q)}" y="{fmt(y + dy * q)}" width="{fmt(q)}" height="{fmt(q)}" fill="{SEATS[c]["base"]}"/>'
        for c, (dx, dy) in zip(SEAT_ORDER, [(0, 0), (1, 0), (1, 1), (0, 1)]))
    cross = (f'<rect x="{fmt(x + q * 0.7)}" y="{fmt(y)}" width="{fmt(q * 0.6)}" height="{fmt(size)}" fill="#FFF8E7"/>'
             f'<rect x="{fmt(x)}" y="{fmt(y + q * 0.7)}" width="{fmt(size)}" height="{fmt(q * 0.6)}" fill="#FFF8E7"/>')
    return (f'<g filter="url(#shs)"><rect x="{fmt(x - 4)}" y="{fmt(y - 4)}" width="{fmt(size + 8)}" '
            f'height="{fmt(size + 8)}" rx="8" fill="#FFFFFF"/>{yards}{cross}</g>')


def banners():
    defs, bg = frame(320, 50, "#1F5FE0", "#0B3FA8", 6)
    write("ads/house/banner-online", 320, 50,
          bg + globe(26, 25, 17) + text(54, 22, "Play Ludo online", 15, anchor="start")
          + text(54, 39, "Friends join with a room code", 11, "#CFE2FF", "normal", "start")
          + cta(276, 25, 76, 28, "PLAY", 13), DEFS + defs)
    defs, bg = frame(320, 50, "#FF8A00", "#B35A00", 6)
    write("ads/house/banner-themes", 320, 50,
          bg + mini_board(10, 7, 36) + text(58, 22, "Six board themes", 15, anchor="start")
          + text(58, 39, "Pick yours in the shop", 11, "#FFE9C7", "normal", "start")
          + cta(276, 25, 76, 28, "SHOP", 13), DEFS + defs)


def large_banner():
    defs, bg = frame(300, 250, "#8E2DE2", "#3E168F", 14)
    pawns = "".join(mini_pawn(60 + i * 60, 120, c, 1.6) for i, c in enumerate(SEAT_ORDER))
    write("ads/house/large-pawnsets", 300, 250,
          bg + text(150, 42, "New pawn sets", 26) + text(150, 68, "Moons, desserts, footballs", 14,
                                                          "#E6D6FF", "normal")
          + pawns + cta(150, 208, 170, 44, "SEE THE SETS", 17), DEFS + defs)


def interstitials():
    defs, bg = frame(360, 640, "#19B84A", "#0A7430", 0)
    write("ads/house/interstitial-private", 360, 640,
          bg + text(180, 120, "Play with friends", 34) + text(180, 160, "Create a room, share its code,", 17,
                                                              "#D8FFE2", "normal")
          + text(180, 184, "and the board is yours.", 17, "#D8FFE2", "normal")
          + f'<g transform="translate(180,330) scale(2.4)">{friends(0, 0)}</g>'
          + mini_dice(90, 470, 6, 64, -12) + mini_dice(270, 470, 3, 64, 14)
          + cta(180, 568, 220, 60, "CREATE A ROOM", 22), DEFS + defs)
    defs, bg = frame(360, 640, "#FFCE4D", "#FF8A00", 0)
    write("ads/house/interstitial-computer", 360, 640,
          bg + text(180, 120, "Beat the computer", 34, INK) + text(180, 160, "Practise any time, even offline.",
                                                                   17, "#5A3A00", "normal")
          + f'<g transform="translate(180,330) scale(2.6)">{robot(0, 0)}</g>'
          + mini_pawn(80, 460, "green", 2.2) + mini_pawn(280, 460, "red", 2.2)
          + cta(180, 568, 220, 60, "PLAY NOW", 22), DEFS + defs)


def rewarded():
    defs, bg = frame(360, 640, "#1E2145", "#3E168F", 0)
    board = mini_board(90, 230, 180)
    write("ads/house/rewarded-quick", 360, 640,
          bg + text(180, 110, "Quick Ludo", 38, GOLD["light"])
          + text(180, 150, "One pawn home wins the match.", 17, "#D6DBFF", "normal")
          + board + mini_pawn(180, 300, "yellow", 2.0)
          + cta(180, 540, 220, 60, "TRY QUICK MODE", 22), DEFS + defs)


def test_ads():
    """The test units' creatives: striped, grey and labelled "Test Ad" so that no one takes
    them for a real advertisement."""
    def plate(w, h, label_size):
        stripes = "".join(
            f'<path d="M{fmt(x)},0 L{fmt(x + h)},{h}" stroke="#B0B6C8" stroke-width="6"/>'
            for x in range(-h, w + h, 24))
        body = (f'<rect width="{w}" height="{h}" fill="#E4E7F0"/>'
                f'<clipPath id="c"><rect width="{w}" height="{h}"/></clipPath><g clip-path="url(#c)" opacity="0.5">{stripes}</g>'
                f'<rect x="1.5" y="1.5" width="{w - 3}" height="{h - 3}" fill="none" stroke="{INK}" stroke-width="3" '
                'stroke-dasharray="10 6"/>')
        return body, label_size

    for rel, w, h, size, note in [("banner", 320, 50, 22, ""), ("large-banner", 300, 250, 40, "300 x 250"),
                                  ("interstitial", 360, 640, 56, "Interstitial"),
                                  ("rewarded", 360, 640, 56, "Rewarded")]:
        body, label = plate(w, h, size)
        body += text(w / 2, h / 2 + label * 0.36, "Test Ad", label, INK)
        if note:
            body += text(w / 2, h / 2 + label * 0.36 + label * 0.8, note, label * 0.4, "#59617D", "normal")
        write(f"ads/test/{rel}", w, h, body)


def generate():
    banners()
    large_banner()
    interstitials()
    rewarded()
    test_ads()
