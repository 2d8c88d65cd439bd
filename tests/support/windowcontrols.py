# SPDX-License-Identifier: MIT
"""The main window's controls where its definition (ui/unit1.ui) puts them, for the scripts
that drive the real tool in an X server: each control's rectangle and centre in client
coordinates, and the client size. Read from the definition, so a control moved there is
clicked where it now is.
"""
import os
import xml.etree.ElementTree as ElementTree
from typing import NamedTuple

DEFINITION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "unit1.ui")


class Rect(NamedTuple):
    x: int
    y: int
    width: int
    height: int

    @property
    def centre(self):
        return (self.x + self.width // 2, self.y + self.height // 2)


def _geometry(widget):
    rect = widget.find("property[@name='geometry']/rect")
    if rect is None:
        return None
    return Rect(*(int(rect.find(side).text) for side in ("x", "y", "width", "height")))


def read_definition(path=DEFINITION):
    """(client size, {control name: Rect in client coordinates}) of the definition's top widget.
    A control inside another (a radio button in its group box) is placed by its parent's
    offset added to its own."""
    top = ElementTree.parse(path).getroot().find("widget")
    controls = {}

    def place(parent, origin):
        for child in parent.findall("widget"):
            own = _geometry(child)
            if own is None:
                continue
            rect = Rect(origin[0] + own.x, origin[1] + own.y, own.width, own.height)
            controls[child.get("name")] = rect
            place(child, (rect.x, rect.y))

    place(top, (0, 0))
    size = _geometry(top)
    return (size.width, size.height), controls


CLIENT_SIZE, RECTS = read_definition()
# Where a script clicks each control: its centre, in client coordinates.
CONTROLS = {name: rect.centre for name, rect in RECTS.items()}
