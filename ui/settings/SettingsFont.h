#pragma once
// A font as the settings store keeps it: one key per property in an object
// section (the main list's font is such a section). Reader and writer use this
// class, so the keys are the same on both sides.
#include <QFont>
#include <QObject>
#include <QString>

namespace zelan {

class TSettingsFont : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(int Size MEMBER Size)
    Q_PROPERTY(int Color MEMBER Color)
    Q_PROPERTY(bool Bold MEMBER Bold)
    Q_PROPERTY(bool Italic MEMBER Italic)
public:
    explicit TSettingsFont(QObject* parent = nullptr) : QObject(parent) {}

    QString Name;
    int Size = 0;  // points; 0 keeps the base font's size
    int Color = 0; // Windows colour integer, red in the low byte
    bool Bold = false;
    bool Italic = false;

    // The base font with the stored properties applied (an empty name keeps its family).
    QFont Apply(QFont base) const;
    void Take(const QFont& font);
};

} // namespace zelan
