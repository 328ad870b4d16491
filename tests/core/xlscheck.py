#!/usr/bin/python3
"""Reads a spreadsheet file with xlrd (and its container with olefile, strict)
and prints what the C++ tests compare, as JSON.

    xlscheck.py FILE [MAX_CELLS]

Cells are listed when a sheet has at most MAX_CELLS (default 2000); the last
cell of each sheet is always given.
"""
import hashlib
import json
import sys

import olefile
import xlrd


def cell_json(sheet, book, r, c):
    cell = sheet.cell(r, c)
    out = {"v": cell.value, "t": cell.ctype, "xf": cell.xf_index}
    if cell.ctype == xlrd.XL_CELL_DATE:
        out["date"] = list(xlrd.xldate_as_tuple(cell.value, book.datemode))
    return out


def main():
    path = sys.argv[1]
    max_cells = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    result = {"ole": olefile.isOleFile(path)}
    if result["ole"]:
        ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
        result["streams"] = ["/".join(p) for p in ole.listdir()]
        if len(result["streams"]) == 1:
            data = ole.openstream(result["streams"][0]).read()
            result["stream_size"] = len(data)
            result["stream_sha256"] = hashlib.sha256(data).hexdigest()
        ole.close()
    book = xlrd.open_workbook(path, formatting_info=True, logfile=sys.stderr)
    result["biff_version"] = book.biff_version
    result["codepage"] = book.codepage
    result["formats"] = {str(k): f.format_str for k, f in book.format_map.items()}
    result["xfs"] = [
        {
            "format": xf.format_key,
            "font": xf.font_index,
            "fill_pattern": xf.background.fill_pattern,
            "pattern_colour": xf.background.pattern_colour_index,
        }
        for xf in book.xf_list
    ]
    result["fonts"] = [{"bold": f.bold, "weight": f.weight, "italic": f.italic} for f in book.font_list]
    sheets = []
    for sheet in book.sheets():
        s = {"name": sheet.name, "nrows": sheet.nrows, "ncols": sheet.ncols}
        if sheet.nrows * sheet.ncols <= max_cells:
            s["cells"] = [
                [cell_json(sheet, book, r, c) for c in range(sheet.row_len(r))]
                for r in range(sheet.nrows)
            ]
        if sheet.nrows:
            r = sheet.nrows - 1
            s["last"] = cell_json(sheet, book, r, sheet.row_len(r) - 1)
        s["colinfo"] = {
            str(k): {"width": v.width, "xf": v.xf_index} for k, v in sheet.colinfo_map.items()
        }
        sheets.append(s)
    result["sheets"] = sheets
    json.dump(result, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # the test shows what the reader objected to
        json.dump({"error": "%s: %s" % (type(e).__name__, e)}, sys.stdout)
        sys.exit(2)
