/*
 * Builds part names inside an Office Open XML package from '/'-separated paths: a part's folder, a
 * relationship target resolved against that folder, and the name of a part's relationships part.
 */
#include "PackagePaths.h"

#include <vector>

namespace zelan::package {

std::string dirOf(const std::string& path) {
    auto p = path.rfind('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string resolveTarget(const std::string& baseDir, const std::string& target) {
    // A leading '/' means the package root, so only that slash is dropped and no base folder is
    // applied.
    if (!target.empty() && target[0] == '/')
        return target.substr(1);
    std::vector<std::string> parts;
    std::string all = baseDir + target;
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t slash = all.find('/', start);
        std::string piece =
            all.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Example: "xl/" + "../media/a.png" splits into xl, .., media, a.png; ".." drops xl,
        // giving "media/a.png". Empty and "." pieces vanish, and a ".." with nothing left to drop
        // is ignored.
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? "/" : "") + parts[i];
    return out;
}

std::string relsPathOf(const std::string& part) {
    const std::string dir = dirOf(part);
    return dir + "_rels/" + part.substr(dir.size()) + ".rels";
}

} // namespace zelan::package
