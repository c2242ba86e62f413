// A layout that places its items in a row and wraps them onto further rows
// when the width runs out, like words in a line of text: the image list's
// button bar, so that a narrow screen or a large font never makes the
// window wider than the screen.
#ifndef IMAGELIST_FLOWLAYOUT_H
#define IMAGELIST_FLOWLAYOUT_H

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int hSpacing = 12, int vSpacing = 3);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // The widest item: the least width the layout can wrap down to.
    QSize minimumSize() const override;
    // Every item in one row.
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in rect (only measures when apply is false) and
    // returns the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> items;
    int hSpace;
    int vSpace;
};

#endif // IMAGELIST_FLOWLAYOUT_H
