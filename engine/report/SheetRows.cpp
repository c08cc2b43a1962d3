/*
 * Stores one worksheet's cells as packed rows inside 1 MB blocks, keeping one row at a time
 * unpacked for editing. At and Touch open a row, which first packs the previously open one through
 * close; where_ maps each row to its packing. Find, MaxRow, MaxCol and ForEach look at the open
 * row's cells instead of its stale packing. Replaced packings are counted as garbage and reclaimed
 * by compact, which repacks every row.
 */
#include "SheetRows.h"

#include <algorithm>
#include <stdexcept>

namespace zelan {

namespace {

// Blocks of 1 MB: a packed row is at most 16384 cells of 19 bytes, so one always fits.
constexpr unsigned kBlockBits = 20;
constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;
// A place is 32 bits: the top 12 pick one of at most 4096 blocks, the low 20 an offset inside a 1
// MB block.
constexpr std::size_t kMaxBlocks = std::size_t{1} << (32 - kBlockBits);
constexpr int kMaxRow = 1048576;
constexpr int kMaxCol = 16384;

// A cell's first byte: its kind, and which of the fields follow.
constexpr std::uint8_t kKindMask = 0x07;
// These flags share the head byte with the kind code in its low three bits; a field that repeats
// the previous cell's is left out.
constexpr std::uint8_t kNextCol = 0x08;   // column is the previous one's plus one
constexpr std::uint8_t kSameStyle = 0x10; // style is the previous one's
constexpr std::uint8_t kHasValue = 0x20;
constexpr std::uint8_t kHasFormula = 0x40;
// The value is given as its distance from the row's previous value: the texts of one
// row were often numbered together, and then the distance takes one byte for three.
constexpr std::uint8_t kNearValue = 0x80;

constexpr char kKinds[] = {0, 's', 'n', 'b', 'e'};

std::uint8_t kindCode(char kind) {
    switch (kind) {
    case 's':
        return 1;
    case 'n':
        return 2;
    case 'b':
        return 3;
    case 'e':
        return 4;
    default:
        return 0;
    }
}

// Seven bits per byte, lowest first, high bit set on every byte but the last: 300 gives 0xAC 0x02.
void putVarint(std::vector<std::uint8_t>& out, std::uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// The byte count putVarint would use, so packInto can pick the shorter way to store a value.
int varintSize(std::uint64_t v) {
    int n = 1;
    for (; v >= 0x80; v >>= 7)
        ++n;
    return n;
}

// A signed distance as an unsigned number, small either way.
std::uint64_t zigzag(std::int64_t d) {
    // Maps 0, -1, 1, -2, 2 to 0, 1, 2, 3, 4, so a small negative distance also takes one byte.
    return d < 0 ? (static_cast<std::uint64_t>(-(d + 1)) << 1) | 1
                 : static_cast<std::uint64_t>(d) << 1;
}

std::int64_t unzigzag(std::uint32_t z) {
    return z & 1 ? -static_cast<std::int64_t>(z >> 1) - 1 : static_cast<std::int64_t>(z >> 1);
}

// Advances p past the bytes read, which lets Unpacker walk the packing field by field.
std::uint32_t getVarint(const std::uint8_t*& p) {
    std::uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= static_cast<std::uint32_t>(b & 0x7f) << shift;
        if (!(b & 0x80))
            return v;
    }
}

// The packing of a row: its cell count, then each cell.
void packInto(const TSheetRows::Cells& cells, std::vector<std::uint8_t>& out) {
    out.clear();
    putVarint(out, static_cast<std::uint32_t>(cells.size()));
    // Starting at column 0 and style -1, a first cell in column 1 with no style stores neither
    // field.
    int col = 0, style = -1;
    std::uint32_t previous = 0; // the last value in the row
    for (const TSheetCell& c : cells) {
        std::uint8_t head = kindCode(c.kind);
        const std::uint64_t near =
            zigzag(static_cast<std::int64_t>(c.value) - static_cast<std::int64_t>(previous));
        // Example: previous value 1000, this one 1001: the distance zigzags to 2, one byte,
        // against two bytes for 1001, so the near form is used. A value of 0 is not stored at all.
        if (c.value && varintSize(near) < varintSize(c.value))
            head |= kNearValue; // shorter, so it fits 32 bits
        if (c.col == col + 1)
            head |= kNextCol;
        if (c.style == style)
            head |= kSameStyle;
        if (c.value)
            head |= kHasValue;
        if (c.formula)
            head |= kHasFormula;
        out.push_back(head);
        if (!(head & kNextCol))
            putVarint(out, c.col);
        if (!(head & kSameStyle))
            putVarint(out, static_cast<std::uint32_t>(c.style + 1));
        if (c.value) {
            putVarint(out, head & kNearValue ? static_cast<std::uint32_t>(near) : c.value);
            // Only cells with a value move the base for the next distance; Unpacker tracks the
            // base the same way.
            previous = c.value;
        }
        if (c.formula)
            putVarint(out, c.formula);
        col = c.col;
        style = c.style;
    }
}

// Reads a packed row cell by cell.
class Unpacker {
public:
    // The cell count leads the packing, so it is read here; next then reads each cell's fields in
    // the order packInto wrote them.
    explicit Unpacker(const std::uint8_t* p) : p_(p), left_(getVarint(p_)) {}
    std::uint32_t count() const { return left_; }
    bool next(TSheetCell& c) {
        if (!left_)
            return false;
        --left_;
        const std::uint8_t head = *p_++;
        c.kind = kKinds[head & kKindMask];
        c.col = static_cast<std::uint16_t>(head & kNextCol ? col_ + 1 : getVarint(p_));
        c.style = head & kSameStyle ? style_ : static_cast<int>(getVarint(p_)) - 1;
        c.value = 0;
        if (head & kHasValue) {
            const std::uint32_t v = getVarint(p_);
            c.value =
                head & kNearValue
                    ? static_cast<std::uint32_t>(static_cast<std::int64_t>(value_) + unzigzag(v))
                    : v;
            value_ = c.value;
        }
        c.formula = head & kHasFormula ? getVarint(p_) : 0;
        col_ = c.col;
        style_ = c.style;
        return true;
    }
    // Where the packing ends, once every cell is read.
    const std::uint8_t* end() const { return p_; }

private:
    const std::uint8_t* p_;
    std::uint32_t left_;
    int col_ = 0, style_ = -1;
    std::uint32_t value_ = 0;
};

void unpackFrom(const std::uint8_t* p, TSheetRows::Cells& cells) {
    Unpacker u(p);
    cells.resize(u.count());
    for (TSheetCell& c : cells)
        u.next(c);
}

} // namespace

TSheetRows::TSheetRows() = default;
TSheetRows::~TSheetRows() = default;

const std::uint8_t* TSheetRows::bytesAt(std::uint32_t at) const {
    return blocks_[at >> kBlockBits].get() + (at & (kBlock - 1));
}

std::uint32_t TSheetRows::pack(const Cells& cells) {
    std::vector<std::uint8_t>& packed = scratch_;
    packInto(cells, packed);
    if (blocks_.empty() || used_ + packed.size() > kBlock) {
        if (blocks_.size() >= kMaxBlocks)
            throw std::length_error("sheet too large"); // a place must fit 32 bits
        // Left uninitialised: only the bytes packed into it are ever touched.
        blocks_.emplace_back(new std::uint8_t[kBlock]);
        // A new block starts at offset 0, except the first, whose byte 0 is kept so no row's place
        // is ever 0. The unused tail of the previous block is left as it is.
        used_ = blocks_.size() == 1 ? 1 : 0; // offset 0 of block 0 means "no row"
    }
    // Example: the third block (index 2) at offset 500 gives 2 << 20 | 500 = 2097652.
    const auto at = static_cast<std::uint32_t>((blocks_.size() - 1) << kBlockBits | used_);
    std::copy(packed.begin(), packed.end(), blocks_.back().get() + used_);
    used_ += packed.size();
    return at;
}

void TSheetRows::unpack(std::uint32_t at, Cells& cells) const {
    unpackFrom(bytesAt(at), cells);
}

void TSheetRows::close() {
    if (!open_)
        return;
    const auto i = static_cast<std::size_t>(open_ - 1);
    // The row's previous packing becomes garbage; its length is not stored, so it is measured by
    // reading every cell up to the Unpacker's end.
    if (where_[i]) {
        Unpacker u(bytesAt(where_[i]));
        TSheetCell c;
        while (u.next(c)) {
        }
        garbage_ += static_cast<std::size_t>(u.end() - bytesAt(where_[i]));
    }
    where_[i] = pack(openCells_);
    open_ = 0;
    openCells_.clear();
    // Rows changed after being packed leave their old packing behind; once that is
    // half of what the blocks hold, every row is packed afresh.
    if (garbage_ > kBlock && garbage_ * 2 > blocks_.size() * kBlock)
        compact();
}

void TSheetRows::compact() {
    // Every row still referenced is unpacked from the old blocks and packed again; packings
    // already replaced are not copied. With blocks_ empty, pack restarts at block 0 offset 1, and
    // the old blocks are freed on return.
    std::vector<std::unique_ptr<std::uint8_t[]>> old;
    old.swap(blocks_);
    used_ = 0;
    garbage_ = 0;
    Cells cells;
    for (std::uint32_t& at : where_) {
        if (!at)
            continue;
        unpackFrom(old[at >> kBlockBits].get() + (at & (kBlock - 1)), cells);
        at = pack(cells);
    }
}

void TSheetRows::open(int row) {
    // Writing cell after cell in one row costs nothing here; only moving to another row packs the
    // open one.
    if (row == open_)
        return;
    close();
    if (static_cast<std::size_t>(row) > where_.size())
        where_.resize(static_cast<std::size_t>(row), 0);
    const std::uint32_t at = where_[static_cast<std::size_t>(row - 1)];
    // A row made before is unpacked for editing, its old packing staying until close replaces it;
    // a new row starts from the empty openCells_ that close left.
    if (at)
        unpack(at, openCells_);
    open_ = row;
}

void TSheetRows::Touch(int row) {
    // Rows out of range are ignored here, whereas At clamps them into range.
    if (row >= 1 && row <= kMaxRow)
        open(row);
}

TSheetCell& TSheetRows::At(int row, int col) {
    open(std::clamp(row, 1, kMaxRow));
    col = std::clamp(col, 1, kMaxCol);
    Cells& cells = openCells_;
    // The fast path for filling left to right: a column past the last one is appended without a
    // search.
    if (cells.empty() || cells.back().col < col) {
        cells.emplace_back().col = static_cast<std::uint16_t>(col);
        return cells.back();
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), col,
                               [](const TSheetCell& c, int v) { return c.col < v; });
    if (it == cells.end() || it->col != col) {
        // Inserted at its sorted place, keeping the row ascending by column, which Find and MaxCol
        // rely on.
        it = cells.emplace(it);
        it->col = static_cast<std::uint16_t>(col);
    }
    return *it;
}

bool TSheetRows::Find(int row, int col, TSheetCell& cell) const {
    if (row < 1 || static_cast<std::size_t>(row) > where_.size())
        return false;
    // The open row's packing in where_ may be stale, so its unpacked cells are searched instead.
    if (row == open_) {
        auto it = std::lower_bound(openCells_.begin(), openCells_.end(), col,
                                   [](const TSheetCell& c, int v) { return c.col < v; });
        if (it == openCells_.end() || it->col != col)
            return false;
        cell = *it;
        return true;
    }
    const std::uint32_t at = where_[static_cast<std::size_t>(row - 1)];
    if (!at)
        return false;
    Unpacker u(bytesAt(at));
    // Cells come in ascending order, so reading stops at the first column past the one sought.
    while (u.next(cell) && cell.col <= col)
        if (cell.col == col)
            return true;
    return false;
}

const TSheetRows::Attrs* TSheetRows::FindAttrs(int row) const {
    auto it = attrs_.find(row);
    return it == attrs_.end() ? nullptr : &it->second;
}

int TSheetRows::MaxRow() const {
    // Scans down from the last row made; a packed row counts only when its leading cell count is
    // non-zero, read without unpacking any cells.
    for (int r = static_cast<int>(where_.size()); r >= 1; --r) {
        if (r == open_) {
            if (!openCells_.empty())
                return r;
        } else if (const std::uint32_t at = where_[static_cast<std::size_t>(r - 1)]) {
            const std::uint8_t* p = bytesAt(at);
            if (getVarint(p))
                return r;
        }
    }
    return 0;
}

int TSheetRows::LastRow() const {
    // Unlike MaxRow, a row made by Touch without cells counts here.
    for (int r = static_cast<int>(where_.size()); r >= 1; --r)
        if (r == open_ || where_[static_cast<std::size_t>(r - 1)])
            return r;
    return 0;
}

int TSheetRows::MaxCol(int row) const {
    int m = 0;
    // Cells are ascending, so back() holds each row's largest column; with row 0 every row is
    // taken.
    auto last = [&](int r, const Cells& cells) {
        if ((row == 0 || r == row) && !cells.empty())
            m = std::max<int>(m, cells.back().col);
    };
    if (row == 0) {
        ForEach(last);
        return m;
    }
    if (row < 1 || static_cast<std::size_t>(row) > where_.size())
        return 0;
    if (row == open_) {
        last(row, openCells_);
    } else if (const std::uint32_t at = where_[static_cast<std::size_t>(row - 1)]) {
        Cells cells;
        unpack(at, cells);
        last(row, cells);
    }
    return m;
}

} // namespace zelan
