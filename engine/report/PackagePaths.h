#pragma once
// Part names inside an Office Open XML package, shared by the workbook writer and
// reader.
#include <string>

namespace zelan::package {

// The folder of a part with its trailing '/', empty for a part at the top.
std::string dirOf(const std::string& path);
// Resolves a relationship target against the folder of the part that names it.
std::string resolveTarget(const std::string& baseDir, const std::string& target);
// The relationships part of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
std::string relsPathOf(const std::string& part);

} // namespace zelan::package
