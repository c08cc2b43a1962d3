#pragma once
// The subscriber table file: a 16-byte header, 24-byte field descriptors, a 0x0D
// terminator and fixed-length records whose first byte marks them live ("@") or
// deleted ("*"). Text fields are CP1251, NUL-padded. Records are addressed by
// number, so a short or damaged tail never shifts the records before it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelan {

class TJDXTable;

class TJDXField {
public:
    TJDXField(TJDXTable& table, std::string name, std::uint16_t length, std::uint8_t index,
              std::uint16_t position);

    // The field's text in the current record (up to the first NUL); empty on failure.
    std::string GetAsString() const;
    // The text as an integer; 0 when it is not one.
    int GetAsInteger() const;
    // Writes the text into the current record (cut to the field length, NUL-padded)
    // and rewrites that record in the file. False when no record is current or the
    // write fails.
    bool SetAsString(std::string_view text);

    const std::string& Name() const { return name_; } // 11 characters, trailing blanks kept
    std::uint16_t Length() const { return length_; }
    std::uint8_t Index() const { return index_; }
    std::uint16_t Position() const { return position_; } // 1-based; the status byte is 1
    // The field's stored CP1251 bytes up to the first NUL; empty when no record is current.
    std::string_view Bytes() const;

private:
    TJDXTable& table_;
    std::string name_;
    std::uint16_t length_;
    std::uint8_t index_;
    std::uint16_t position_;
};

class TJDXTable {
public:
    static constexpr int kMaxFields = 22;
    static constexpr int kMaxRecordLength = 10240;
    static constexpr int kMaxFieldLength = 255;
    static constexpr int kHeaderSize = 16;
    static constexpr int kDescriptorSize = 24;
    static constexpr char kLive = '@';
    static constexpr char kDeleted = '*';

    // Error codes.
    static constexpr std::uint8_t kErrHeader = 1;
    static constexpr std::uint8_t kErrBadRecordFirst = 2;
    static constexpr std::uint8_t kErrBadRecordNext = 4;
    static constexpr std::uint8_t kErrReadOnly = 8;

    TJDXTable() = default;
    virtual ~TJDXTable();
    TJDXTable(const TJDXTable&) = delete;
    TJDXTable& operator=(const TJDXTable&) = delete;

    // Set by the owner after construction.
    std::string FilePath; // folder
    std::string FileName;
    std::function<void(TJDXTable& sender)> OnError;
    // First and Next stop at deleted records too.
    bool ShowDeleted = false;

    // Writes a new table (header, one descriptor per definition line, terminator) in
    // place of any file of that name; does not open it. Definition lines have fixed
    // columns: "FIO        ;C;05;040;0". -1 when a line is malformed, a limit is broken
    // or the file cannot be written.
    int CreateTable(const std::vector<std::string>& definitions);

    // 0, or -1 (file missing, or a header out of limits: error code 1).
    int Open();
    void Close();

    bool First();
    bool Next();
    // Reads slot n (0-based) whatever its status and makes it current; a negative n
    // does nothing and gives true; false when slot n is not wholly in the file.
    bool GoToRecord(int n);
    // Marks the current record deleted and counts it in the header.
    bool DeleteRecord();
    // Appends a live record; the new record count, or -1 when a write fails.
    int AppendRecord(const std::vector<std::string>& values);
    // Rewrites every field of the current record from the values, in one write (a
    // missing value leaves its field empty); the status byte is kept.
    bool WriteRecord(const std::vector<std::string>& values);
    // Writes pending appends and forces the written records to the disk.
    bool Sync();
    // Appends are collected and written in large blocks until Flush (a table being
    // built); every other operation writes them first. Off by default.
    void SetBufferedAppends(bool on);
    // Writes the collected appends and the record count; false when a write failed
    // (the appends since the last flush are then lost and the count not raised).
    bool Flush();

    // What in the header does not match its limits or the file (Russian, empty when
    // nothing): a refused header, a record count that is not the records in the file
    // (more, or fewer), field descriptions that disagree. Set by Open. RecordCount is
    // then the records that are in the file.
    const std::string& Damage() const { return damage_; }
    // While held, every write is refused as on a read-only file (a damaged table is
    // not written before the operator agrees).
    void HoldWrites(bool held) { writesHeld_ = held; }
    bool WritesHeld() const { return writesHeld_; }
    // The header's record count on disk; differs from RecordCount after Open found a
    // count that is not the records in the file.
    std::uint32_t HeaderRecordCount() const;
    // Writes RecordCount into the header (the operator agreed to a damaged table);
    // false when it cannot be written.
    bool WriteRecordCount();

    bool Active() const { return fd_ >= 0; }
    bool ReadOnly() const { return readOnly_; }
    std::uint8_t ErrorCode() const { return errorCode_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TJDXField* Field(int index) const;
    TJDXField* FieldByName(std::string_view name) const; // trailing blanks ignored
    std::uint32_t RecordCount() const { return recordCount_; }
    std::uint32_t DeletedCount() const { return deletedCount_; }
    int RecordLength() const { return recordLength_; }
    int HeaderLength() const { return headerLength_; }
    // 1-based number of the record in the buffer; 0 before any.
    int CurrentRecord() const { return currentRecord_; }
    // The whole record in the buffer, status byte first.
    std::string_view RecordBytes() const { return {buffer_.data(), buffer_.size()}; }
    // Status byte of the record in the buffer.
    char RecordStatus() const { return buffer_.empty() ? '\0' : buffer_[0]; }
    std::string FullPath() const;

    // A scan of the whole table shared out between threads, in place of First and Next:
    // SlotCount whole record slots are in the file, at most the header's count
    // (pending appends written first);
    // ReadSlots reads up to `count` of them from `first` into `out`, RecordLength() bytes
    // each, and gives the number read (safe from several threads at once); Stops tells
    // the status bytes that First and Next stop at; EndScan, given the status bytes of
    // the slots read, reports bad ones as First and Next report them and leaves no
    // record current, as a finished scan does.
    std::uint32_t SlotCount();
    std::uint32_t ReadSlots(std::uint32_t first, std::uint32_t count, char* out) const;
    bool Stops(char status) const { return status == kLive || (ShowDeleted && status == kDeleted); }
    void EndScan(std::string_view statuses);

protected:
    virtual void DoError(std::uint8_t code);

private:
    friend class TJDXField;

    enum class Read { Whole, Short };
    Read readSlot(std::uint32_t slot, bool sequential);
    bool writeSlot(std::uint32_t slot, const char* data);
    bool scanFrom(std::uint32_t slot, std::uint8_t badCode);
    bool writeCurrent();
    void buildRecord(char* record, const std::vector<std::string>& values) const;
    std::uint64_t slotOffset(std::uint32_t slot) const;
    void dropReadAhead() { aheadLen_ = 0; }
    void checkAgainstFile();
    std::uint64_t slotsInUse(std::uint64_t from, std::uint64_t to) const;

    int fd_ = -1;
    bool readOnly_ = false;
    bool writesHeld_ = false;
    std::string damage_;
    std::uint8_t errorCode_ = 0;
    std::array<unsigned char, kHeaderSize> header_{};
    std::uint32_t recordCount_ = 0;
    std::uint32_t deletedCount_ = 0;
    int recordLength_ = 0;
    std::uint16_t headerLength_ = 0;
    std::vector<char> buffer_;
    std::vector<std::unique_ptr<TJDXField>> fields_;
    int currentRecord_ = 0;

    // Sequential scans read ahead in large blocks; any write drops the block.
    std::vector<char> ahead_;
    std::uint64_t aheadOffset_ = 0;
    std::size_t aheadLen_ = 0;

    bool buffered_ = false;
    std::string pending_;            // records not yet written
    std::uint32_t pendingFirst_ = 0; // slot of the first of them
};

} // namespace zelan
