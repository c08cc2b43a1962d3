#pragma once
// Workbooks for tests, written by the system python: .xlsx with openpyxl, legacy
// .xls with xlwt. Texts are cells of text; a text starting with '#' is a number.
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "OutsidePrograms.h"

namespace zelan::testing {

using Rows = std::vector<std::vector<std::string>>;

inline constexpr const char* kWorkbookScript = R"(
import json, sys
path, kind, data = sys.argv[1], sys.argv[2], json.load(open(sys.argv[3], encoding='utf-8'))
def value(t):
    return float(t[1:]) if t.startswith('#') else t
if kind == 'xlsx':
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    for r, row in enumerate(data, 1):
        for c, t in enumerate(row, 1):
            if t != '':
                ws.cell(row=r, column=c, value=value(t))
    wb.save(path)
else:
    import xlwt
    wb = xlwt.Workbook(encoding='utf-8')
    ws = wb.add_sheet('Sheet1')
    for r, row in enumerate(data):
        for c, t in enumerate(row):
            if t != '':
                ws.write(r, c, value(t))
    wb.save(path)
)";

// Runs a script with the system python (openpyxl and xlwt at hand); empty when it
// passed, else what it printed.
inline std::string RunPython(const std::string& script, const QStringList& args) {
    for (const char* module : {"python3:openpyxl", "python3:xlwt"})
        if (const auto why = MissingOutside(module))
            return *why;
    QProcess p;
    QStringList all{"-c", QString::fromStdString(script)};
    all += args;
    p.start("/usr/bin/python3", all);
    if (!p.waitForFinished(120000))
        return "python did not finish";
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
    return {};
}

// Writes the rows into `path` as `kind` ("xlsx" or "xls"); empty when done, else
// the python's complaint.
inline std::string WriteWorkbook(const std::string& path, const std::string& kind,
                                 const Rows& rows) {
    QJsonArray all;
    for (const auto& row : rows) {
        QJsonArray r;
        for (const auto& t : row)
            r.append(QString::fromStdString(t));
        all.append(r);
    }
    const std::string json = path + ".json";
    std::ofstream(json, std::ios::binary) << QJsonDocument(all).toJson().toStdString();
    std::string result =
        RunPython(kWorkbookScript, {QString::fromStdString(path), QString::fromStdString(kind),
                                    QString::fromStdString(json)});
    std::remove(json.c_str());
    return result;
}

// Writes an Office Open XML package by hand: each part's name and text, stored in a zip
// archive as they stand (for packages no writer here makes: Strict, odd prefixes, parts
// in other cases). Empty when done, else the python's complaint.
inline std::string WritePackage(const std::string& path,
                                const std::vector<std::pair<std::string, std::string>>& parts) {
    QJsonArray all;
    for (const auto& [name, text] : parts)
        all.append(QJsonArray{QString::fromStdString(name), QString::fromStdString(text)});
    const std::string json = path + ".json";
    std::ofstream(json, std::ios::binary) << QJsonDocument(all).toJson().toStdString();
    std::string result = RunPython(R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, text in json.load(open(sys.argv[2], encoding='utf-8')):
        z.writestr(name, text.encode('utf-8'))
)",
                                   {QString::fromStdString(path), QString::fromStdString(json)});
    std::remove(json.c_str());
    return result;
}

// A workbook package of one sheet written by hand, for what no writer here makes: its
// shared texts, what its styles hold and its rows; `strict` names the parts' kinds as
// Strict Open XML does.
inline std::vector<std::pair<std::string, std::string>>
OneSheetPackage(const std::string& strings, const std::string& styles, const std::string& sheetData,
                bool strict = false) {
    const std::string rel = strict ? "http://purl.oclc.org/ooxml/officeDocument/relationships"
                                   : "http://schemas.openxmlformats.org/officeDocument/2006/"
                                     "relationships";
    const std::string main = strict ? "http://purl.oclc.org/ooxml/spreadsheetml/main"
                                    : "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string pkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
    return {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/></Types>)"},
        {"_rels/.rels", "<Relationships xmlns=\"" + pkgRel +
                            "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                "\"><sheets><sheet name=\"Лист1\" sheetId=\"1\" "
                                "r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + pkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
             rel +
             "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" +
             rel + "/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\">" + strings + "</sst>"},
        {"xl/styles.xml", "<styleSheet xmlns=\"" + main + "\">" + styles + "</styleSheet>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + main + "\"><sheetData>" + sheetData + "</sheetData></worksheet>"},
    };
}

} // namespace zelan::testing
