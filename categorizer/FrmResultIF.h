/*
 * Gives result forms one common QFrame base, so code holding a base pointer can send any request
 * without knowing the concrete form. Nothing is pure virtual and no state is kept here: a request
 * that a form does not override does nothing, and one with a result returns a fixed answer.
 */
#ifndef FOLVANE_FRMRESULTIF_H
#define FOLVANE_FRMRESULTIF_H

#include <QFrame>
#include <QString>
#include <QStringList>

// Interface of a result form: every operation is a virtual slot with an
// empty default body, so a form overrides only what it offers.
class FrmResultIF : public QFrame
{
    Q_OBJECT
public:
    // A non-null parent deletes this form with itself; with nullptr the creator must delete it.
    explicit FrmResultIF(QWidget *parent = nullptr) : QFrame(parent) {}

public slots:
    // A form that must not count as editable has to override this, since the default answer is
    // true.
    virtual bool slotIsEdit() { return true; }
    virtual QString slotGetDataPath() { return QString(); }
    virtual void slotInit() {}
    virtual bool slotLoad(QString fpath) { Q_UNUSED(fpath); return true; }
    virtual bool slotLoadAdd(QString fpath) { Q_UNUSED(fpath); return true; }
    // True here does not mean that a file was written: the default ignores fpath, as both load
    // slots do.
    virtual bool slotSave(QString fpath) { Q_UNUSED(fpath); return true; }
    virtual void slotAddTarget(QStringList fdpathList) { Q_UNUSED(fdpathList); }
    virtual void slotReThumb() {}
    virtual void slotReView() {}
    virtual void slotReEdge() {}
    virtual void slotReNode() {}
    virtual void slotReTarget() {}
    virtual void slotBaseDir() {}
    // The default argument comes from the static type of the call, so an override should repeat
    // false.
    virtual void slotViewResizeRC(bool bforce = false) { Q_UNUSED(bforce); }
    virtual void slotViewNodeComp() {}
    virtual void slotViewNodeName() {}
    virtual void slotViewThumb(bool bval) { Q_UNUSED(bval); }
    virtual void slotViewThumbSize(int sizeW, int sizeH) { Q_UNUSED(sizeW); Q_UNUSED(sizeH); }
    virtual void slotViewInfo() {}
    virtual void updateAlwaysDataInfo() {}
    virtual void slotWindowFileView() {}
    virtual void slotWindowImageView() {}
    virtual void slotPopupDelete() {}
    virtual void slotPopupRename() {}
    virtual void slotDlgPlainFileView() {}
    virtual void slotPopupViewColumnThumbNA(bool bval) { Q_UNUSED(bval); }
    virtual void slotPopupViewColumnNameNA(bool bval) { Q_UNUSED(bval); }
    virtual void slotPopupViewColumnLevelNA(bool bval) { Q_UNUSED(bval); }
    virtual void slotPopupViewColumnThumbNB(bool bval) { Q_UNUSED(bval); }
    virtual void slotPopupViewColumnNameNB(bool bval) { Q_UNUSED(bval); }
    virtual void slotPopupViewColumnLevelNB(bool bval) { Q_UNUSED(bval); }
    virtual void slotPopupViewColumnNameE(bool bval) { Q_UNUSED(bval); }
    virtual void slotPopupViewColumnLevelE(bool bval) { Q_UNUSED(bval); }
};

#endif
