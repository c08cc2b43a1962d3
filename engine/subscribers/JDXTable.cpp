/*
 * Reads and writes the subscriber table file described in JDXTable.h, using positioned reads and
 * writes on one descriptor. Open checks the header and the field descriptors before it keeps
 * anything, then builds one TJDXField per descriptor. checkAgainstFile, with slotsInUse, then
 * settles how many records are really present. First, Next and GoToRecord load a record into
 * buffer_, which the fields read and change, and each write goes straight back to that record's
 * slot and then to the header's counts. Buffered appends collect in pending_; readSlot, writeSlot,
 * SlotCount, Close and WriteRecordCount write them first, so the file and the counts agree.
 */
#include "JDXTable.h"

#include "Cp1251.h"
#include "Paths.h"
#include "settings/Settings.h"
#include "texts/RussianCounts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelan {

namespace {

// The size of the read-ahead block and of the backward blocks in slotsInUse; buffered appends are
// flushed once four of these (1 MiB) have collected.
constexpr std::size_t kReadAhead = 256 * 1024;

// Every number in the header and descriptors is little-endian: bytes 0x33 0x00 give 51.
std::uint16_t getU16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t getU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Only the low 16 bits of v are written; callers pass values already checked to fit (a record
// length of at most 10240, a field length of at most 255, at most 22 fields).
void putU16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void putU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Reads exactly `size` bytes at `offset` unless the file ends first; the count read.
std::size_t preadAll(int fd, void* data, std::size_t size, std::uint64_t offset) {
    // A read interrupted by a signal is retried; an end of file (0) or any other error ends the
    // loop, and the caller compares the count with what it asked for.
    std::size_t done = 0;
    auto* p = static_cast<char*>(data);
    while (done < size) {
        ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Unlike preadAll, a write that makes no progress is a failure, and part of the data may already
// be in the file when false is returned.
bool pwriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    const auto* p = static_cast<const char*>(data);
    while (done < size) {
        ssize_t n = ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One parsed definition line; the name keeps its trailing blanks because the descriptor stores all
// 11 bytes.
struct Definition {
    std::string name; // CP1251, 11 bytes
    char type = 'C';
    int length = 0;
    int decimals = 0;
};

bool parseDefinition(const std::string& line, Definition& d) {
    // The columns are counted in CP1251 bytes, so the line is converted first; a Cyrillic name
    // whose letters take two bytes each in UTF-8 still ends at column 11.
    const std::string cp = cp1251::fromUtf8(line);
    if (cp.size() < 22)
        return false;
    d.name = cp.substr(0, 11);
    d.type = cp[12];
    int len = 0;
    // For "FIO        ;C;05;040;0" the name is columns 0-10, the type is column 12 and the length
    // is the digits in columns 17-19 (040 gives 40). Columns 13-16 and 20 are never read.
    for (int i = 17; i < 20; ++i) {
        if (cp[static_cast<std::size_t>(i)] < '0' || cp[static_cast<std::size_t>(i)] > '9')
            return false;
        len = len * 10 + (cp[static_cast<std::size_t>(i)] - '0');
    }
    d.length = len;
    // A non-digit in column 21 gives 0 decimals rather than refusing the line.
    d.decimals = cp[21] >= '0' && cp[21] <= '9' ? cp[21] - '0' : 0;
    return true;
}

} // namespace

// ---------------------------------------------------------------- TJDXField

TJDXField::TJDXField(TJDXTable& table, std::string name, std::uint16_t length, std::uint8_t index,
                     std::uint16_t position)
    : table_(table), name_(std::move(name)), length_(length), index_(index), position_(position) {}

std::string TJDXField::GetAsString() const {
    // Positions are 1-based, so the field starts at position_ - 1 in buffer_. With no current
    // record, or a buffer shorter than the field's end, the result is empty instead of a read
    // outside the buffer.
    if (!table_.Active() || table_.currentRecord_ <= 0 ||
        table_.buffer_.size() < static_cast<std::size_t>(position_ - 1 + length_))
        return {};
    return cp1251::readField(table_.buffer_.data() + position_ - 1, length_);
}

std::string_view TJDXField::Bytes() const {
    if (!table_.Active() || table_.currentRecord_ <= 0 ||
        table_.buffer_.size() < static_cast<std::size_t>(position_ - 1 + length_))
        return {};
    const char* p = table_.buffer_.data() + position_ - 1;
    // Text is NUL-padded, so the first NUL ends it; a field filled to its full length has no NUL
    // and all length_ bytes are returned.
    const void* nul = std::memchr(p, 0, length_);
    return std::string_view(p, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p)
                                   : length_);
}

int TJDXField::GetAsInteger() const {
    // An empty or non-numeric text gives 0 through value_or.
    return TextToInt(GetAsString()).value_or(0);
}

bool TJDXField::SetAsString(std::string_view text) {
    // The buffer is changed before the write. If writeCurrent then fails (read-only, writes held),
    // buffer_ holds the new text while the file keeps the old.
    if (!table_.Active() || table_.currentRecord_ <= 0)
        return false;
    cp1251::writeField(table_.buffer_.data() + position_ - 1, length_, text);
    return table_.writeCurrent();
}

// ---------------------------------------------------------------- TJDXTable

TJDXTable::~TJDXTable() {
    // Close writes any buffered appends before it closes the descriptor.
    Close();
}

std::string TJDXTable::FullPath() const {
    if (FilePath.empty())
        return FileName;
    // With no folder set, FileName is used exactly as given.
    return paths::resolveNoCase(FilePath, FileName);
}

void TJDXTable::DoError(std::uint8_t code) {
    // Codes are bits and add up: a read-only open followed by a bad record gives 8 | 2 = 10. Only
    // Open clears them, and OnError is called on every report.
    errorCode_ |= code;
    if (OnError)
        OnError(*this);
}

TJDXField* TJDXTable::Field(int index) const {
    if (index < 0 || index >= FieldCount())
        return nullptr;
    return fields_[static_cast<std::size_t>(index)].get();
}

TJDXField* TJDXTable::FieldByName(std::string_view name) const {
    // Stored names are 11 bytes wide with trailing blanks, so both sides are trimmed: "FIO" finds
    // a stored "FIO        ".
    auto trimmed = [](std::string_view s) {
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        return s;
    };
    for (const auto& f : fields_)
        if (cp1251::equalsNoCase(trimmed(f->Name()), trimmed(name)))
            return f.get();
    return nullptr;
}

int TJDXTable::CreateTable(const std::vector<std::string>& definitions) {
    const std::size_t n = definitions.size();
    if (n == 0 || n > kMaxFields)
        return -1;
    std::vector<Definition> defs(n);
    // Starts at 1 for the status byte that leads each record; fields of 40 and 10 give a record
    // length of 51.
    int recordLength = 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (!parseDefinition(definitions[i], defs[i]))
            return -1;
        if (defs[i].length < 1 || defs[i].length > kMaxFieldLength)
            return -1;
        recordLength += defs[i].length;
    }
    if (recordLength > kMaxRecordLength)
        return -1;

    // Two fields give 16 + 24*2 + 1 = 65 bytes: the header, the descriptors and the 0x0D
    // terminator, which is exactly the length Open requires.
    const std::uint32_t headerLength = kHeaderSize + kDescriptorSize * n + 1;
    std::string bytes(headerLength, '\0');
    auto* h = reinterpret_cast<unsigned char*>(bytes.data());
    // A new table has no records and nothing deleted. The layout is: the count at offset 0, the
    // deleted count at 4, the record length at 8, the field count at 10 and the header length at
    // 12.
    putU32(h + 0, 0);
    putU32(h + 4, 0);
    putU16(h + 8, static_cast<std::uint32_t>(recordLength));
    putU16(h + 10, static_cast<std::uint32_t>(n));
    putU32(h + 12, headerLength);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char* d = h + kHeaderSize + kDescriptorSize * i;
        std::memcpy(d, defs[i].name.data(), 11);
        d[11] = static_cast<unsigned char>(defs[i].type);
        // The length is written twice, at 12 and at 14. Open takes it from 14 and records damage
        // when 12 differs.
        putU16(d + 12, static_cast<std::uint32_t>(defs[i].length));
        putU16(d + 14, static_cast<std::uint32_t>(defs[i].length));
        putU16(d + 16, static_cast<std::uint32_t>(defs[i].decimals));
        // Reserved bytes 18..19 and the zero word 20..23 stay zero.
    }
    h[headerLength - 1] = 0x0D;
    // Unlike FullPath, the folder and name are joined as given, without resolving case.
    const std::string path = FilePath.empty() ? FileName : paths::join(FilePath, FileName);
    return paths::writeFileAtomic(path, bytes) ? 0 : -1;
}

int TJDXTable::Open() {
    // Reopening closes first, which writes any pending appends to the old file, so only one
    // descriptor is ever held.
    Close();
    errorCode_ = 0;
    damage_.clear();
    const std::string path = FullPath();
    // When the file cannot be opened for writing, it is opened read-only: reads work, error code 8
    // is reported and every write is refused.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    readOnly_ = false;
    if (fd < 0) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        readOnly_ = true;
        DoError(kErrReadOnly);
    }

    // Nothing is read on trust: every size is checked before it is used, and what
    // does not match is named for the operator.
    auto refuse = [&](std::string why) {
        ::close(fd);
        // A refused header leaves fd_ at -1, so the table is inactive, and damage_ names the
        // reason for the operator.
        readOnly_ = false;
        damage_ = std::move(why);
        DoError(kErrHeader);
        return -1;
    };
    auto n = [](auto v) { return std::to_string(v); };
    // header_ keeps the bytes read from disk, so HeaderRecordCount still reports the disk's count
    // after the in-memory count is corrected.
    if (preadAll(fd, header_.data(), kHeaderSize, 0) != kHeaderSize)
        return refuse("заголовок короче " + n(kHeaderSize) + " байт");
    const std::uint32_t recordCount = getU32(header_.data() + 0);
    const std::uint32_t deletedCount = getU32(header_.data() + 4);
    const int recordLength = getU16(header_.data() + 8);
    const int fieldCount = getU16(header_.data() + 10);
    const std::uint32_t headerLength = getU32(header_.data() + 12);
    if (fieldCount < 1 || fieldCount > kMaxFields)
        return refuse("число полей " + n(fieldCount) + " вне пределов 1-" + n(kMaxFields));
    if (recordLength < 2 || recordLength > kMaxRecordLength)
        return refuse("длина записи " + n(recordLength) + " вне пределов 2-" + n(kMaxRecordLength));
    // For example, 2 fields require a header length of exactly 65.
    if (headerLength != static_cast<std::uint32_t>(kHeaderSize + kDescriptorSize * fieldCount + 1))
        return refuse("длина заголовка " + n(headerLength) + " не соответствует числу полей " +
                      n(fieldCount));
    std::vector<unsigned char> descriptors(static_cast<std::size_t>(kDescriptorSize * fieldCount));
    // The descriptors follow the 16-byte header directly, 24 bytes each.
    if (preadAll(fd, descriptors.data(), descriptors.size(), kHeaderSize) != descriptors.size())
        return refuse("описания полей обрезаны");
    // The sum is 1 status byte plus the field lengths read from offset 14, and it must equal the
    // record length.
    int sum = 1;
    for (int i = 0; i < fieldCount; ++i) {
        const int len = getU16(descriptors.data() + kDescriptorSize * i + 14);
        if (len < 1 || len > kMaxFieldLength)
            return refuse("длина поля " + n(i + 1) + " равна " + n(len));
        sum += len;
    }
    if (sum != recordLength)
        return refuse("длина записи " + n(recordLength) + " не равна сумме длин полей " + n(sum));

    // Members are set only after every check has passed, so a refused file leaves no partial
    // state.
    fd_ = fd;
    recordCount_ = recordCount;
    deletedCount_ = deletedCount;
    recordLength_ = recordLength;
    headerLength_ = static_cast<std::uint16_t>(headerLength);
    // The first field sits at byte 2, after the status byte; fields of 40 and 10 sit at positions
    // 2 and 42.
    std::uint16_t position = 2;
    for (int i = 0; i < fieldCount; ++i) {
        const unsigned char* d = descriptors.data() + kDescriptorSize * i;
        const auto len = getU16(d + 14);
        std::string name = cp1251::toUtf8(std::string_view(reinterpret_cast<const char*>(d), 11));
        // Differing lengths are recorded, not refused. Only the first damage is kept, because a
        // non-empty damage_ suppresses later messages.
        if (damage_.empty() && getU16(d + 12) != len)
            damage_ = "у поля " + n(i + 1) + " две разные длины";
        fields_.push_back(std::make_unique<TJDXField>(*this, std::move(name), len,
                                                      static_cast<std::uint8_t>(i), position));
        position = static_cast<std::uint16_t>(position + len);
    }
    // buffer_ is the size of one record and blank until a slot is read.
    buffer_.assign(static_cast<std::size_t>(recordLength_), ' ');
    checkAgainstFile();
    currentRecord_ = 0;
    // Slot 0, if whole, becomes current whatever its status byte, as GoToRecord(0) would make it.
    if (recordCount_ > 0 && readSlot(0, false) == Read::Whole)
        currentRecord_ = 1;
    return 0;
}

// The header's counts against the file, before any record is read: the records
// that are there are the whole slots up to the last one that holds anything. A count
// beyond them (a table cut short, a header gone wrong) or short of them (records past
// the count) is damage; in memory the count becomes the records that are there, so
// that they are all shown and nothing is read past them. A torn slot at the end is an
// append that did not finish: no record, and the next append goes over it.
void TJDXTable::checkAgainstFile() {
    auto n = [](auto v) { return std::to_string(v); };
    unsigned char terminator = 0;
    // The terminator sits at headerLength_ - 1 and is checked only when no earlier damage was
    // found.
    if (damage_.empty() &&
        (preadAll(fd_, &terminator, 1, headerLength_ - 1u) != 1 || terminator != 0x0D))
        damage_ = "нет признака конца заголовка";
    struct stat st {};
    // When fstat fails, the file counts as empty, so no slot is whole.
    const std::uint64_t size = ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // A size of 340 with a 65-byte header and 51-byte records gives (340 - 65) / 51 = 5 whole
    // slots. The 20 bytes left over are a torn slot and are not counted.
    const std::uint64_t whole =
        size > headerLength_ ? (size - headerLength_) / static_cast<std::uint64_t>(recordLength_)
                             : 0;
    std::uint64_t present = recordCount_;
    // A count of 3 with 5 whole slots searches only slots 3-4; if they are all zeros, present
    // stays 3. A count of 7 with 5 slots searches slots 0-4, so trailing zero slots are not taken
    // as records.
    if (recordCount_ < whole)
        present = slotsInUse(recordCount_, whole);
    else if (recordCount_ > whole)
        present = slotsInUse(0, whole);
    if (damage_.empty() && recordCount_ != present)
        damage_ = "в заголовке " + RussianCount(recordCount_, "запись", "записи", "записей") +
                  ", в файле " + n(present);
    if (damage_.empty() && deletedCount_ > recordCount_)
        damage_ = "удалённых записей " + n(deletedCount_) + " больше, чем всех записей " +
                  n(recordCount_);
    // Capped at 0xFFFFFFFE; header_ keeps the disk's own count unchanged.
    recordCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(present, 0xFFFFFFFEu));
}

// One past the last slot in [from, to) that holds a byte other than zero, or `from`
// when none does. Holes of a sparse file are skipped unread, and the rest is read
// from the end backwards in blocks: time and memory are bounded by what the file
// holds, not by what its size or its header claim.
std::uint64_t TJDXTable::slotsInUse(std::uint64_t from, std::uint64_t to) const {
    const auto len = static_cast<std::uint64_t>(recordLength_);
    // The byte range covered by slots [from, to).
    const std::uint64_t begin = slotOffset(0) + from * len, end = slotOffset(0) + to * len;
    // The regions are walked last to first, so the first nonzero byte found is the last one in the
    // range.
    const auto regions = paths::dataRegions(fd_, begin, end);
    std::vector<char> block(kReadAhead);
    for (auto r = regions.rbegin(); r != regions.rend(); ++r) {
        for (std::uint64_t stop = r->second; stop > r->first;) {
            // Each step reads at most one block, ending at stop.
            const std::uint64_t start =
                stop - std::min<std::uint64_t>(stop - r->first, block.size());
            // After a short read, only the bytes that arrived are examined.
            const std::size_t got = preadAll(fd_, block.data(), stop - start, start);
            // A nonzero byte at offset 200, with a 65-byte header and 51-byte records, lies in
            // slot (200 - 65) / 51 = 2, so 3 slots are in use.
            for (std::size_t i = got; i > 0; --i)
                if (block[i - 1] != 0)
                    return (start + i - 1 - slotOffset(0)) / len + 1;
            stop = start;
        }
    }
    return from;
}

void TJDXTable::Close() {
    // The result of Flush is not checked here; appends it fails to write are lost and the count
    // falls back.
    if (!pending_.empty())
        Flush();
    pending_.clear();
    buffered_ = false;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    readOnly_ = false;
    fields_.clear();
    buffer_.clear();
    // Releases the record buffer and the read-ahead block (up to 256 KiB) rather than only
    // emptying them.
    buffer_.shrink_to_fit();
    ahead_.clear();
    ahead_.shrink_to_fit();
    aheadLen_ = 0;
    currentRecord_ = 0;
    recordCount_ = deletedCount_ = 0;
    recordLength_ = 0;
    headerLength_ = 0;
}

std::uint64_t TJDXTable::slotOffset(std::uint32_t slot) const {
    // 64-bit arithmetic keeps slot * length from wrapping past 4 GiB. Slot 3 with a 65-byte header
    // and 51-byte records is at 65 + 3*51 = 218.
    return headerLength_ +
           static_cast<std::uint64_t>(slot) * static_cast<std::uint64_t>(recordLength_);
}

TJDXTable::Read TJDXTable::readSlot(std::uint32_t slot, bool sequential) {
    // Pending appends are written first, so a read of their slots finds them in the file.
    if (!pending_.empty())
        Flush();
    const std::size_t len = static_cast<std::size_t>(recordLength_);
    // The buffer is blanked first, so a short read leaves spaces in it, never the previous
    // record's bytes.
    std::fill(buffer_.begin(), buffer_.end(), ' ');
    const std::uint64_t offset = slotOffset(slot);
    std::size_t got = 0;
    if (sequential) {
        // The block is refilled only when the slot is not wholly inside it. After a refill the
        // slot starts the block, so the subtraction below cannot wrap.
        if (offset < aheadOffset_ || offset + len > aheadOffset_ + aheadLen_) {
            // std::max keeps room for at least one record.
            ahead_.resize(std::max(kReadAhead, len));
            aheadOffset_ = offset;
            aheadLen_ = preadAll(fd_, ahead_.data(), ahead_.size(), offset);
        }
        // A slot that the file ends inside gives got < len: the result is Short and the buffer
        // stays blank.
        got = std::min<std::uint64_t>(len, aheadOffset_ + aheadLen_ - offset);
        if (got == len)
            std::memcpy(buffer_.data(), ahead_.data() + (offset - aheadOffset_), len);
    } else {
        // Random reads bypass the read-ahead block and leave it as it is.
        std::vector<char> tmp(len);
        got = preadAll(fd_, tmp.data(), len, offset);
        if (got == len)
            std::memcpy(buffer_.data(), tmp.data(), len);
    }
    return got == len ? Read::Whole : Read::Short;
}

bool TJDXTable::writeSlot(std::uint32_t slot, const char* data) {
    // A read-only file and held writes are refused alike.
    if (fd_ < 0 || readOnly_ || writesHeld_)
        return false;
    if (!pending_.empty() && !Flush())
        return false;
    // Dropping the block keeps a later sequential read from seeing this slot's old bytes.
    dropReadAhead();
    return pwriteAll(fd_, data, static_cast<std::size_t>(recordLength_), slotOffset(slot));
}

bool TJDXTable::writeCurrent() {
    // currentRecord_ is 1-based and slots are 0-based.
    if (currentRecord_ <= 0)
        return false;
    return writeSlot(static_cast<std::uint32_t>(currentRecord_ - 1), buffer_.data());
}

bool TJDXTable::scanFrom(std::uint32_t slot, std::uint8_t badCode) {
    if (fd_ < 0)
        return false;
    bool reported = false;
    for (;; ++slot) {
        // Slots past the header's count are no records (an append that did not finish).
        if (slot >= recordCount_ || readSlot(slot, true) != Read::Whole) {
            // No record is current: a write now must not land on a neighbour.
            std::fill(buffer_.begin(), buffer_.end(), ' ');
            currentRecord_ = 0;
            return false;
        }
        // The status byte is the first byte of the record.
        const char status = buffer_[0];
        if (status == kLive || (ShowDeleted && status == kDeleted)) {
            currentRecord_ = static_cast<int>(slot + 1);
            return true;
        }
        // Within one call, a run of slots with unknown status bytes is reported only once; deleted
        // slots are never reported.
        if (status != kDeleted && !reported) {
            reported = true;
            DoError(badCode);
        }
    }
}

std::uint32_t TJDXTable::SlotCount() {
    if (fd_ < 0)
        return 0;
    // Pending appends are written first, so fstat sees them.
    if (!pending_.empty())
        Flush();
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return 0;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size <= headerLength_)
        return 0;
    const std::uint64_t whole = (size - headerLength_) / static_cast<std::uint64_t>(recordLength_);
    // No more than the header counts: the memory of a scan is bounded by the count,
    // which is checked against the file's size, never by what a file was padded to.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, recordCount_));
}

std::uint32_t TJDXTable::ReadSlots(std::uint32_t first, std::uint32_t count, char* out) const {
    if (fd_ < 0 || count == 0)
        return 0;
    const auto len = static_cast<std::size_t>(recordLength_);
    // Only pread on the descriptor is used; buffer_, the read-ahead block and currentRecord_ are
    // untouched. A partial last record is not counted: 120 bytes of 51-byte records give 2.
    const std::size_t got = preadAll(fd_, out, len * count, slotOffset(first));
    return static_cast<std::uint32_t>(got / len);
}

void TJDXTable::EndScan(std::string_view statuses) {
    // As in scanFrom, bad slots before the first stop report code 2 and later ones report code 4,
    // once per run. For "x@yz@", x reports 2, y reports 4 and z reports nothing.
    std::uint8_t code = kErrBadRecordFirst;
    bool reported = false;
    for (const char status : statuses) {
        if (Stops(status)) {
            code = kErrBadRecordNext;
            reported = false;
        } else if (status != kDeleted && !reported) {
            reported = true;
            DoError(code);
        }
    }
    // The buffer is blanked and no record is current, as after a finished scan.
    std::fill(buffer_.begin(), buffer_.end(), ' ');
    currentRecord_ = 0;
}

bool TJDXTable::First() {
    // A scan from slot 0; bad statuses before the first stop are reported with code 2.
    return scanFrom(0, kErrBadRecordFirst);
}

bool TJDXTable::Next() {
    // The next slot after the current record; after a finished scan there is none.
    if (currentRecord_ <= 0 && fd_ >= 0) {
        std::fill(buffer_.begin(), buffer_.end(), ' ');
        return false;
    }
    // With nothing current on an open file, Next returns false above instead of restarting at slot
    // 0. Otherwise the 1-based current number is already the 0-based number of the next slot.
    return scanFrom(static_cast<std::uint32_t>(currentRecord_), kErrBadRecordNext);
}

bool TJDXTable::GoToRecord(int n) {
    // A negative n changes nothing.
    if (n < 0)
        return true;
    if (fd_ < 0)
        return false;
    // Not bounded by RecordCount: any slot wholly in the file can be read, and its status is not
    // checked.
    if (readSlot(static_cast<std::uint32_t>(n), false) != Read::Whole) {
        currentRecord_ = 0;
        return false;
    }
    currentRecord_ = n + 1;
    return true;
}

bool TJDXTable::DeleteRecord() {
    if (fd_ < 0 || readOnly_ || writesHeld_ || currentRecord_ <= 0)
        return false;
    // Remembered so that deleting a record twice raises the count only once.
    const bool wasDeleted = buffer_[0] == kDeleted;
    buffer_[0] = kDeleted;
    if (!writeCurrent())
        return false;
    if (!wasDeleted) {
        // A record deleted twice is counted once.
        unsigned char count[4];
        putU32(count, deletedCount_ + 1);
        // The deleted count lives at offset 4. Memory and header_ follow it only when this write
        // succeeds, but the record stays marked either way.
        if (pwriteAll(fd_, count, 4, 4)) {
            ++deletedCount_;
            putU32(header_.data() + 4, deletedCount_);
        }
    }
    return true;
}

int TJDXTable::AppendRecord(const std::vector<std::string>& values) {
    if (fd_ < 0 || readOnly_ || writesHeld_)
        return -1;
    // Later buffered appends extend pending_. The new slot is pendingFirst_ plus the records
    // already pending: with pendingFirst_ 10 and two records pending, it is slot 12.
    if (buffered_ && !pending_.empty()) {
        const std::uint64_t slot =
            pendingFirst_ + pending_.size() / static_cast<std::size_t>(recordLength_);
        if (slot >= 0xFFFFFFFFu)
            return -1;
        const std::size_t at = pending_.size();
        pending_.resize(at + static_cast<std::size_t>(recordLength_), '\0');
        buildRecord(pending_.data() + at, values);
        // recordCount_ includes pending records at once, but the count on disk is raised only by
        // Flush.
        if (pending_.size() >= kReadAhead * 4 && !Flush())
            return -1;
        recordCount_ = static_cast<std::uint32_t>(slot + 1);
        // No record is current, because the pending record was never placed in buffer_.
        currentRecord_ = 0;
        return static_cast<int>(recordCount_);
    }
    // Without pending appends, the slot comes from the file's size.
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return -1;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // A partial record at the end is overwritten, never appended after.
    const std::uint64_t whole =
        size > headerLength_ ? (size - headerLength_) / static_cast<std::uint64_t>(recordLength_)
                             : 0;
    if (whole >= 0xFFFFFFFFu)
        return -1;
    // Slots past the header's count (an append that did not finish) are written over.
    const auto slot = static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, recordCount_));
    // With 5 whole slots and a count of 3, the slot is 3 and the unfinished appends are written
    // over. With a count of 5 and only 3 whole slots, it is also slot 3.
    if (buffered_) {
        dropReadAhead();
        // The first buffered append only starts pending_; nothing reaches the file yet.
        pendingFirst_ = slot;
        pending_.assign(static_cast<std::size_t>(recordLength_), '\0');
        buildRecord(pending_.data(), values);
        recordCount_ = slot + 1;
        currentRecord_ = 0;
        return static_cast<int>(recordCount_);
    }
    std::vector<char> record(static_cast<std::size_t>(recordLength_), '\0');
    buildRecord(record.data(), values);
    // The record is written before the count. If the count write fails, the record lies past the
    // count and the next append writes over it.
    if (!writeSlot(slot, record.data()))
        return -1;
    // The appended record becomes current.
    std::memcpy(buffer_.data(), record.data(), record.size());
    currentRecord_ = static_cast<int>(slot + 1);
    unsigned char count[4];
    putU32(count, slot + 1);
    if (!pwriteAll(fd_, count, 4, 0))
        return -1;
    recordCount_ = slot + 1;
    putU32(header_.data(), recordCount_);
    return static_cast<int>(recordCount_);
}

bool TJDXTable::WriteRecord(const std::vector<std::string>& values) {
    if (fd_ < 0 || readOnly_ || writesHeld_ || currentRecord_ <= 0)
        return false;
    // Every field is rewritten, and a missing value is written empty. buffer_[0] is not touched,
    // so the status byte is kept.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const TJDXField& f = *fields_[i];
        cp1251::writeField(buffer_.data() + f.Position() - 1, f.Length(),
                           i < values.size() ? std::string_view(values[i]) : std::string_view());
    }
    return writeCurrent();
}

void TJDXTable::buildRecord(char* record, const std::vector<std::string>& values) const {
    // The record memory is zero-filled, so fields without a value stay NUL; values beyond the
    // field count are ignored.
    record[0] = kLive;
    for (std::size_t i = 0; i < values.size() && i < fields_.size(); ++i) {
        const TJDXField& f = *fields_[i];
        cp1251::writeField(record + f.Position() - 1, f.Length(), values[i]);
    }
}

void TJDXTable::SetBufferedAppends(bool on) {
    // Turning buffering off writes what has been collected.
    if (!on && !pending_.empty())
        Flush();
    buffered_ = on;
}

bool TJDXTable::Flush() {
    if (pending_.empty())
        return true;
    // Moved out first, so the appends are gone from pending_ whatever happens next.
    const std::string records = std::move(pending_);
    pending_.clear();
    if (fd_ < 0 || readOnly_ || writesHeld_)
        return false;
    dropReadAhead();
    if (!pwriteAll(fd_, records.data(), records.size(), slotOffset(pendingFirst_))) {
        // When the data write fails, the count falls back to the first pending slot, so none of
        // the appends since the last flush are counted.
        recordCount_ = pendingFirst_;
        return false;
    }
    // With pendingFirst_ 10 and three records written, the count becomes 13.
    const auto count = static_cast<std::uint32_t>(
        pendingFirst_ + records.size() / static_cast<std::size_t>(recordLength_));
    unsigned char bytes[4];
    putU32(bytes, count);
    if (!pwriteAll(fd_, bytes, 4, 0))
        return false;
    recordCount_ = count;
    putU32(header_.data(), count);
    return true;
}

std::uint32_t TJDXTable::HeaderRecordCount() const {
    // Reads the count last read from or written to disk, not recordCount_.
    return getU32(header_.data());
}

bool TJDXTable::WriteRecordCount() {
    // Flushing first makes the written count include pending appends.
    if (fd_ < 0 || readOnly_ || writesHeld_ || !Flush())
        return false;
    // Nothing is written when the disk already holds this count.
    if (HeaderRecordCount() == recordCount_)
        return true;
    unsigned char bytes[4];
    putU32(bytes, recordCount_);
    if (!pwriteAll(fd_, bytes, 4, 0))
        return false;
    putU32(header_.data(), recordCount_);
    return true;
}

bool TJDXTable::Sync() {
    // A failed flush fails Sync before any fsync, and a table that is not open gives false.
    if (!Flush())
        return false;
    return fd_ >= 0 && ::fsync(fd_) == 0;
}

} // namespace zelan
