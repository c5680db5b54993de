#!/usr/bin/python3
"""Builds the packaged fonts from the npm @fontsource packages in node_modules/.

@fontsource ships each weight split by script. Qt picks one file per family and weight, so the
Latin and Cyrillic parts are merged into one TrueType file per weight; otherwise a word with both
scripts would mix two families. The family name is set on the plain name records so that Qt finds
every weight under one family. Writes assets/fonts/<Family>-<weight>.ttf.
"""
import pathlib
import sys
import tempfile

from fontTools import merge
from fontTools.ttLib import TTFont

ROOT = pathlib.Path(__file__).resolve().parent.parent
SUBSETS = ["latin", "latin-ext", "cyrillic", "cyrillic-ext"]
# family name, package, weights
FAMILIES = [
    ("Nunito", "nunito", [500, 600, 700, 800, 900]),
    ("Rubik", "rubik", [800]),
]


def build(family, package, weight, target):
    source = ROOT / "node_modules" / "@fontsource" / package / "files"
    with tempfile.TemporaryDirectory() as scratch:
        parts = []
        for subset in SUBSETS:
            woff = source / f"{package}-{subset}-{weight}-normal.woff"
            if not woff.exists():
                continue
            font = TTFont(woff)
            font.flavor = None
            part = pathlib.Path(scratch) / f"{subset}.ttf"
            font.save(part)
            parts.append(str(part))
        if not parts:
            sys.exit(f"missing {source}: run scripts/setup")
        merged = merge.Merger().merge(parts)
    names = merged["name"]
    for record in list(names.names):
        if record.nameID in (1, 16):
            record.string = family
        elif record.nameID in (2, 17):
            record.string = "Regular"
        elif record.nameID == 4:
            record.string = f"{family} {weight}"
    merged["OS/2"].usWeightClass = weight
    merged.save(target)


def main():
    out = ROOT / "assets" / "fonts"
    out.mkdir(parents=True, exist_ok=True)
    for family, package, weights in FAMILIES:
        for weight in weights:
            build(family, package, weight, out / f"{family}-{weight}.ttf")


if __name__ == "__main__":
    main()
