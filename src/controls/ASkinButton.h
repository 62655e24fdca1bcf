// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QFont>
#include <QRect>

#include "kestro_imaging_qt.h"

// A button painted entirely from images, one per visual state, scaled to the button, with an
// optional caption over them. It keeps its own check state, so it serves as a push button, a
// check box or a radio button.
class CASkinButton : public QAbstractButton {
    Q_OBJECT

public:
    enum eSKIN_KIND { KIND_PUSH = 0, KIND_CHECKBOX = 2, KIND_RADIO = 4 };

    explicit CASkinButton(QWidget* parent = nullptr, eSKIN_KIND kind = KIND_PUSH);
    ~CASkinButton() override;

    // Each bitmap may be null; the button keeps copies, the caller keeps what it passed.
    // Missing disabled images become grey versions of the normal and pressed images.
    void SetSkin(kimg::Bitmap* normal, kimg::Bitmap* pressed, kimg::Bitmap* hover,
                 kimg::Bitmap* disabled, kimg::Bitmap* disabledPressed, kimg::Bitmap* background,
                 int pointSize);

    // A push button is never checked. Checking a radio button clears the other skin buttons
    // of its group (siblings with the same group number).
    void SetCheck(bool check);
    bool GetCheck() const { return checked; }
    // A third look beside checked and clear, for a state that is neither (the lamp without a
    // report to show): the grey image made from the disabled one. The check state is kept.
    void SetNeutral(bool neutral);
    bool IsNeutral() const { return neutral; }
    eSKIN_KIND GetKind() const { return kind; }
    void SetKind(eSKIN_KIND value) { kind = value; }
    void SetGroup(int group) { groupId = group; }
    int GetGroup() const { return groupId; }
    void SetTextRect(const QRect& rect) { textRect = rect; }
    void SetBkColor(uint32_t bgr) { backgroundColor = bgr; }
    void SetTextColor(uint32_t bgr) { textColor = bgr; }

    // What a paint of the current state shows, at the button's size.
    QImage Render() const;
    QSize sizeHint() const override;

signals:
    void CheckChanged(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateCursor();
    struct BitmapDeleter {
        void operator()(kimg::Bitmap* b) const { Gdiplus_DeleteBitmap(b); }
    };
    using BitmapPtr = std::unique_ptr<kimg::Bitmap, BitmapDeleter>;
    // Called on the other buttons of a radio group.
    void ClearFromGroup();
    const kimg::Bitmap* ChooseImage() const;

    bool checked = false;
    bool neutral = false;
    eSKIN_KIND kind;
    bool hover = false;
    bool pressing = false;
    int groupId = 0;
    BitmapPtr normalImage;
    BitmapPtr pressedImage;
    BitmapPtr hoverImage;
    BitmapPtr disabledImage;
    BitmapPtr disabledPressedImage;
    BitmapPtr neutralImage;  // grey of the disabled image
    BitmapPtr backgroundImage;
    uint32_t backgroundColor;
    uint32_t textColor;
    bool hasSkinFont = false;
    QRect textRect;
};

// Loads one PNG image by its resource number; null when it is missing or does not decode.
using SkinImageLoader = std::function<kimg::Bitmap*(int id)>;
// The program's resources ":/PNG/<id>".
kimg::Bitmap* LoadPngResource(int id);

// Skins the presence lamp: image 191 (green) unchecked, 192 (red) checked, for a disabled
// button. Non-zero when both images loaded.
int LoadIndicatorSkin(CASkinButton* button, int pointSize,
                      const SkinImageLoader& loader = LoadPngResource);
