#!/usr/bin/python3
"""Builds the report template "report.dat": an .xlsx workbook with five report
sheets and a sixth for the exported subscriber list.

Rows 1 to 6 take the run's header texts, rows 7 and 8 hold each sheet's title
and column titles (each column wide enough for its title on one line of the
row's height), data rows start at row 9. Cell C1 carries the format that
the program gives every data cell (with thin borders added).
Run: /usr/bin/python3 make_report_template.py report.dat
"""
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

SHEETS = [
    ("Общий", "Результаты оповещения по всем абонентам",
     [("Абонент", 32), ("Телефон", 18), ("Время звонка", 14), ("Попыток", 10),
      ("Результат", 16), ("Причина", 22), ("Комментарий", 36)]),
    ("Оповещены", "Оповещённые абоненты",
     [("Абонент", 32), ("Телефон", 18), ("Время оповещения", 21), ("Попыток", 10),
      ("Комментарий", 36)]),
    ("Не оповещены", "Не оповещённые абоненты",
     [("Абонент", 32), ("Телефон", 18), ("Первый звонок", 16), ("Попыток", 10),
      ("Причина", 22), ("Комментарий", 36)]),
    ("Не оповещены подробно", "Неудачные звонки",
     [("Абонент", 32), ("Телефон", 18), ("Время звонка", 14), ("Звонок", 10),
      ("Результат", 22)]),
    ("Подробно", "Все звонки",
     [("Абонент", 32), ("Телефон", 18), ("Время звонка", 14), ("Звонок", 10),
      ("Результат", 22)]),
]


def printSetup(ws, titleRows):
    """Printed landscape, one page wide (as many pages down as it takes), with the
    sheet's title rows on every page."""
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 0
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.print_title_rows = titleRows


def main(path):
    wb = Workbook()
    wb.remove(wb.active)
    header_font = Font(name="Arial", size=10, bold=True)
    title_font = Font(name="Arial", size=12, bold=True)
    thin = Side(style="thin", color="FF000000")
    head_fill = PatternFill("solid", fgColor="FFDDEBF7")
    for name, title, columns in SHEETS:
        ws = wb.create_sheet(name)
        ws["A1"].font = Font(name="Arial", size=12, bold=True)
        for r in range(2, 7):
            ws.cell(row=r, column=1).font = Font(name="Arial", size=10)
        ws.cell(row=7, column=1, value=title).font = title_font
        for i, (text, width) in enumerate(columns, start=1):
            c = ws.cell(row=8, column=i, value=text)
            c.font = header_font
            c.fill = head_fill
            c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
            c.border = Border(left=thin, right=thin, top=thin, bottom=thin)
            ws.column_dimensions[c.column_letter].width = width
        # The data-cell format: the program copies it from C1 and adds borders.
        ws["C1"].font = Font(name="Arial", size=10)
        ws["C1"].alignment = Alignment(horizontal="left", vertical="center")
        ws.freeze_panes = "A9"
        printSetup(ws, "7:8")
    # Sheet 6 takes the exported subscriber list: titles in row 1, subscribers
    # from row 2, each cell in the format of A3.
    ws = wb.create_sheet("Абоненты")
    ws["A3"].font = Font(name="Arial", size=10)
    ws["A3"].alignment = Alignment(horizontal="left", vertical="center")
    ws["A3"].border = Border(left=thin, right=thin, top=thin, bottom=thin)
    printSetup(ws, "1:1")
    wb.active = 0
    wb.save(path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "report.dat")
