#pragma once
// Appends the rows of a file to the subscriber list: each row becomes one new
// subscriber with the next ID, its fields taken by position (1 name, 2 telephone,
// 3 time window, 4 line, 5 comment, 6 skipped, 7 on the extra columns).
#include "ImportReader.h"
#include "subscribers/UserList.h"

#include <functional>
#include <string>
#include <vector>

namespace zelan {

struct LanguageTexts;

// The subscriber of one row; false for a row without any text in the fields that are
// imported (nothing to import).
// `extraWidths` are the extra columns' field lengths, which cut their texts.
bool ImportRowToItem(const std::vector<std::string>& fields, int id,
                     const std::vector<int>& extraWidths, TUserListItem& item);

// The labels of the field list: "1. " + title, with the hints of columns 2 to 4.
std::vector<std::string> ImportFieldLabels(const std::vector<std::string>& titles,
                                           const LanguageTexts& texts);

struct TImportResult {
    bool ok = false;
    int added = 0;
    std::string why; // when not ok
};

// Reads the file and appends its subscribers to the list, all or none: a file that
// cannot be read to its end or a table that cannot be written adds nobody. Progress
// gets the row counter and the total. A reason the reader gives names the file.
TImportResult ImportSubscribers(TUserList& list, TImportReader& reader, const std::string& path,
                                const std::function<void(int counter, int total)>& progress = {});

} // namespace zelan
