"""The board picture (default and themed variants) and the square positions it implies.

The board is a cross of 15 x 15 cells. Cell (c, r) has column c from the left and row r
from the top. Travel is clockwise on screen: RED's yard is bottom left, BLUE's top left,
YELLOW's top right and GREEN's bottom right; the start squares are track squares 0, 13,
26 and 39 and each colour turns into its home column after the square 50 steps past its
start.
"""
import json
import math

from svg import (ROOT, SEATS, fmt, linear, radial, shadow_filter, star_points, write, mix)

CANVAS_W, CANVAS_H = 720, 1280
BOARD_SIZE = 720
BOARD_X, BOARD_Y = 0, 280
CELL = 43
GRID = (BOARD_SIZE - 15 * CELL) / 2  # frame width around the grid

COLOURS = ["RED", "BLUE", "YELLOW", "GREEN"]  # travel order of the seats
START = {"RED": 0, "BLUE": 13, "YELLOW": 26, "GREEN": 39}
SAFE = [0, 8, 13, 21, 26, 34, 39, 47]
YARD_CELL = {"RED": (0, 9), "BLUE": (0, 0), "YELLOW": (9, 0), "GREEN": (9, 9)}
PAWN = {"width": 48, "height": 60, "pivotX": 0.5, "pivotY": 0.86}
RING = {"width": 64, "height": 64}


def track_cells():
    cells = []
    cells += [(6, r) for r in range(13, 8, -1)]  # 0-4: up the left side of the bottom arm
    cells += [(c, 8) for c in range(5, -1, -1)]  # 5-10: left along the lower left row
    cells += [(0, 7)]  # 11: BLUE's last track square
    cells += [(c, 6) for c in range(0, 6)]  # 12-17: right along the upper left row
    cells += [(6, r) for r in range(5, -1, -1)]  # 18-23: up the top arm
    cells += [(7, 0)]  # 24: YELLOW's last track square
    cells += [(8, r) for r in range(0, 6)]  # 25-30: down the top arm
    cells += [(c, 6) for c in range(9, 15)]  # 31-36: right along the upper right row
    cells += [(14, 7)]  # 37: GREEN's last track square
    cells += [(c, 8) for c in range(14, 8, -1)]  # 38-43: left along the lower right row
    cells += [(8, r) for r in range(9, 15)]  # 44-49: down the bottom arm
    cells += [(7, 14)]  # 50: RED's last track square
    cells += [(6, 14)]  # 51
    assert len(cells) == 52 and len(set(cells)) == 52
    return cells


def home_cells(colour):
    """Five column cells from the entrance inwards, then the final square in the centre."""
    if colour == "RED":
        col = [(7, r) for r in range(13, 8, -1)]
        final = (7.0, 8.0)
    elif colour == "BLUE":
        col = [(c, 7) for c in range(1, 6)]
        final = (6.0, 7.0)
    elif colour == "YELLOW":
        col = [(7, r) for r in range(1, 6)]
        final = (7.0, 6.0)
    else:
        col = [(c, 7) for c in range(13, 8, -1)]
        final = (8.0, 7.0)
    return col + [final]


def yard_spots(colour):
    c0, r0 = YARD_CELL[colour]
    return [(c0 + dx - 0.5, r0 + dy - 0.5) for dy in (2, 4) for dx in (2, 4)]


def cell_centre(c, r):
    """Centre of cell (c, r) in board units."""
    return GRID + (c + 0.5) * CELL, GRID + (r + 0.5) * CELL


def canvas(c, r):
    x, y = cell_centre(c, r)
    return {"x": round(BOARD_X + x, 2), "y": round(BOARD_Y + y, 2)}


def layout():
    cells = track_cells()
    track = []
    for i, (c, r) in enumerate(cells):
        entry = {"index": i, **canvas(c, r), "safe": i in SAFE}
        for colour, s in START.items():
            if s == i:
                entry["start"] = colour
        track.append(entry)
    home = {}
    for colour in COLOURS:
        offset = (START[colour] + 50) % 52
        home[colour] = [{"index": offset + k + 1, **canvas(*cell), "final": k == 5}
                        for k, cell in enumerate(home_cells(colour))]
    return {
        "canvas": {"width": CANVAS_W, "height": CANVAS_H},
        "density": 2,
        "board": {"picture": "board/board.png", "x": BOARD_X, "y": BOARD_Y,
                  "width": BOARD_SIZE, "height": BOARD_SIZE, "gridX": GRID, "gridY": GRID,
                  "cell": CELL},
        "track": track,
        "start": {colour: {"track": START[colour], **canvas(*cells[START[colour]])}
                  for colour in COLOURS},
        "lastTrack": {colour: (START[colour] + 50) % 52 for colour in COLOURS},
        "safe": SAFE,
        "home": home,
        "yards": {colour: [canvas(c, r) for c, r in yard_spots(colour)] for colour in COLOURS},
        "yardAreas": {colour: {"x": BOARD_X + GRID + YARD_CELL[colour][0] * CELL,
                               "y": BOARD_Y + GRID + YARD_CELL[colour][1] * CELL,
                               "width": 6 * CELL, "height": 6 * CELL} for colour in COLOURS},
        "colours": {colour: SEATS[seat_key(colour)]["base"] for colour in COLOURS},
        "pawn": PAWN,
        "ring": RING,
    }


def write_layout():
    path = ROOT / "assets" / "board" / "layout.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    text = json.dumps(layout(), indent=1) + "\n"
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


# Board themes. The seat colours stay the same in every theme so that players always know
# their colour; the frame, the track cells, the yards' inner squares and the decoration
# change with the mood.
DEFAULT_THEME = {
    "frame": ("#3A3FA8", "#1C1F66"), "trim": "#FFD34D", "grid": "#FFFFFF",
    "cell": "#FFFFFF", "line": "#C9D0E0", "yard_inner": "#FFFFFF", "star": "#8C97AD",
    "deco": None,
}


def seat_key(colour):
    return colour.lower()


def board_svg(rel, theme):
    t = dict(DEFAULT_THEME)
    t.update(theme)
    defs = [shadow_filter("sh", dy=4, blur=5, opacity=0.4),
            shadow_filter("shs", dy=2, blur=2, opacity=0.3),
            linear("frame", [(0, t["frame"][0]), (1, t["frame"][1])], 0, 0, 1, 1)]
    for colour in COLOURS:
        s = SEATS[seat_key(colour)]
        defs.append(radial(f"yard_{colour}", [(0, s["light"]), (0.75, s["base"]),
                                               (1, s["dark"])], 0.3, 0.3, 0.9))
        defs.append(linear(f"cell_{colour}", [(0, mix(s["base"], "#FFFFFF", 0.12)),
                                               (1, s["base"])]))
        defs.append(radial(f"spot_{colour}", [(0, s["light"]), (0.7, s["base"]),
                                               (1, s["dark"])], 0.4, 0.35, 0.7))
    body = []
    # Frame with a soft shadow, then the grid's background.
    body.append(f'<rect x="8" y="6" width="{BOARD_SIZE - 16}" height="{BOARD_SIZE - 16}" '
                f'rx="34" fill="url(#frame)" filter="url(#sh)"/>')
    body.append(f'<rect x="13" y="11" width="{BOARD_SIZE - 26}" height="{BOARD_SIZE - 26}" '
                f'rx="29" fill="none" stroke="{t["trim"]}" stroke-width="3" opacity="0.85"/>')
    if t["deco"]:
        body.append(t["deco"])
    g = GRID
    size = 15 * CELL
    body.append(f'<rect x="{fmt(g - 2)}" y="{fmt(g - 2)}" width="{fmt(size + 4)}" '
                f'height="{fmt(size + 4)}" rx="16" fill="{t["grid"]}" filter="url(#shs)"/>')
    # Track cells.
    cells = track_cells()
    for i, (c, r) in enumerate(cells):
        x, y = g + c * CELL, g + r * CELL
        fill = t["cell"]
        for colour, s in START.items():
            if s == i:
                fill = f"url(#cell_{colour})"
        body.append(f'<rect x="{fmt(x)}" y="{fmt(y)}" width="{CELL}" height="{CELL}" '
                    f'fill="{fill}" stroke="{t["line"]}" stroke-width="1.5"/>')
    # Home columns (the five cells in the arms; the final square lies in the centre).
    for colour in COLOURS:
        for c, r in home_cells(colour)[:5]:
            x, y = g + c * CELL, g + r * CELL
            body.append(f'<rect x="{fmt(x)}" y="{fmt(y)}" width="{CELL}" height="{CELL}" '
                        f'fill="url(#cell_{colour})" stroke="{t["line"]}" stroke-width="1.5"/>')
    # Safe marks: a white star on the start squares, a grey one on the others.
    for i in SAFE:
        cx, cy = cell_centre(*cells[i])
        is_start = i in START.values()
        fill = "#FFFFFF" if is_start else t["star"]
        stroke = "none" if is_start else mix(t["star"], "#000000", 0.25)
        body.append(f'<polygon points="{star_points(cx, cy, 17, 7.5)}" fill="{fill}" '
                    f'stroke="{stroke}" stroke-width="1.2" stroke-linejoin="round" '
                    f'filter="url(#shs)"/>')
    # Arrows on each colour's last track square, pointing into its home column.
    for colour in COLOURS:
        last = (START[colour] + 50) % 52
        cx, cy = cell_centre(*cells[last])
        col0 = cell_centre(*home_cells(colour)[0])
        ang = math.degrees(math.atan2(col0[1] - cy, col0[0] - cx))
        s = SEATS[seat_key(colour)]
        body.append(f'<g transform="translate({fmt(cx)},{fmt(cy)}) rotate({fmt(ang)})">'
                    f'<path d="M-13,-6 L2,-6 L2,-13 L15,0 L2,13 L2,6 L-13,6 Z" '
                    f'fill="{s["base"]}" stroke="{s["dark"]}" stroke-width="1.5" '
                    f'stroke-linejoin="round"/></g>')
    # Yards.
    for colour in COLOURS:
        c0, r0 = YARD_CELL[colour]
        x, y = g + c0 * CELL, g + r0 * CELL
        body.append(f'<rect x="{fmt(x + 1)}" y="{fmt(y + 1)}" width="{6 * CELL - 2}" '
                    f'height="{6 * CELL - 2}" rx="14" fill="url(#yard_{colour})"/>')
        ix, iy, isz = x + CELL * 0.85, y + CELL * 0.85, CELL * 4.3
        body.append(f'<rect x="{fmt(ix)}" y="{fmt(iy)}" width="{fmt(isz)}" height="{fmt(isz)}" '
                    f'rx="24" fill="{t["yard_inner"]}" filter="url(#sh)"/>')
        if t.get("yard_deco"):
            body.append(f'<clipPath id="yc_{colour}"><rect x="{fmt(ix)}" y="{fmt(iy)}" '
                        f'width="{fmt(isz)}" height="{fmt(isz)}" rx="24"/></clipPath>'
                        f'<g clip-path="url(#yc_{colour})">{t["yard_deco"](ix, iy, isz)}</g>')
        for sc, sr in yard_spots(colour):
            cx, cy = cell_centre(sc, sr)
            body.append(f'<circle cx="{fmt(cx)}" cy="{fmt(cy + 2)}" r="29" fill="#000" '
                        f'opacity="0.12"/>')
            body.append(f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="28" '
                        f'fill="url(#spot_{colour})"/>')
            body.append(f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="19" fill="#FFFFFF" '
                        f'opacity="0.25"/>')
    # Centre home: four triangles meeting in the middle, each in the colour whose column
    # leads into it.
    x0, y0 = g + 6 * CELL, g + 6 * CELL
    x1, y1 = g + 9 * CELL, g + 9 * CELL
    mx, my = (x0 + x1) / 2, (y0 + y1) / 2
    tri = {"RED": [(x0, y1), (x1, y1)], "BLUE": [(x0, y0), (x0, y1)],
           "YELLOW": [(x0, y0), (x1, y0)], "GREEN": [(x1, y0), (x1, y1)]}
    for colour, ((ax, ay), (bx, by)) in tri.items():
        s = SEATS[seat_key(colour)]
        body.append(f'<polygon points="{fmt(ax)},{fmt(ay)} {fmt(bx)},{fmt(by)} '
                    f'{fmt(mx)},{fmt(my)}" fill="{s["base"]}" stroke="{s["dark"]}" '
                    f'stroke-width="1.5" stroke-linejoin="round"/>')
    body.append(f'<circle cx="{fmt(mx)}" cy="{fmt(my)}" r="15" fill="#FFFFFF" '
                f'filter="url(#shs)"/>')
    body.append(f'<polygon points="{star_points(mx, my, 11, 5)}" fill="#FFC83D"/>')
    return write(rel, BOARD_SIZE, BOARD_SIZE, "\n".join(body), "".join(defs))


def generate():
    write_layout()
    board_svg("board/board", {})
