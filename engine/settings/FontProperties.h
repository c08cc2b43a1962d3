#pragma once
// A font as the settings store keeps it: one key per property, in the text forms
// of the Windows class library ("Name=MS Sans Serif", "Style=fsBold,fsItalic",
// "Pitch=fpDefault", colours as the decimal colour integer). Windows convert it to
// and from their own font; the engine knows no widgets.
#include <QObject>
#include <QString>

namespace zelan {

class TFontProperties : public QObject {
    Q_OBJECT
public:
    enum TFontPitch { fpDefault, fpVariable, fpFixed };
    Q_ENUM(TFontPitch)
    enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

private:
    Q_PROPERTY(int Charset READ charset WRITE setCharset)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(int Height READ height WRITE setHeight)
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(TFontPitch Pitch READ pitch WRITE setPitch)
    Q_PROPERTY(int Size READ size WRITE setSize)
    Q_PROPERTY(TFontStyles Style READ style WRITE setStyle)

public:
    explicit TFontProperties(QObject* parent = nullptr) : QObject(parent) {}

    int charset() const { return charset_; }
    void setCharset(int v) { charset_ = v; }
    int color() const { return color_; }
    void setColor(int v) { color_ = v; }
    // Height in pixels (negative: character height) and size in points at 96 dots an
    // inch follow each other.
    int height() const { return height_; }
    void setHeight(int v);
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; }
    TFontPitch pitch() const { return pitch_; }
    void setPitch(TFontPitch v) { pitch_ = v; }
    int size() const { return size_; }
    void setSize(int v);
    TFontStyles style() const { return style_; }
    void setStyle(TFontStyles v) { style_ = v; }

private:
    int charset_ = 1; // the system's default character set
    int color_ = 0;
    int height_ = -11;
    QString name_ = QStringLiteral("MS Sans Serif");
    TFontPitch pitch_ = fpDefault;
    int size_ = 8;
    TFontStyles style_;
};

} // namespace zelan

Q_DECLARE_OPERATORS_FOR_FLAGS(zelan::TFontProperties::TFontStyles)
