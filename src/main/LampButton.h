#pragma once

#include <QImage>
#include <QPushButton>

// The presence lamp: a check-box push button that shows image 191 (green) while unchecked and
// 192 (red) while checked, scaled into its rectangle. Disabled, it keeps its colours. Interim
// class until the controls library's skin button takes its place behind the same id.
class CLampButton : public QPushButton {
    Q_OBJECT

public:
    explicit CLampButton(QWidget* parent = nullptr);
    // Loads both images; the font size is kept for a caption the skin may draw.
    void LoadIndicatorSkin(int fontSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage Off;
    QImage On;
};
