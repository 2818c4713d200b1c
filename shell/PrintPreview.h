#pragma once
// The print preview that takes the place of the frame's contents: the pages as they will be
// printed, with its own bar. Closing it puts the editor and the frame's bars back as they were.

#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QMainWindow;
class QPlainTextEdit;
class QPrintPreviewWidget;
class QPrinter;

namespace kevo {

class CPrintPreview : public QWidget {
    Q_OBJECT
public:
    // Object names the tests and the window find the preview's parts by.
    static constexpr const char* kObjectName = "kevoPrintPreview";

    // Shows the preview in `frame` in place of its central widget. False (with `error`) when the
    // pages could not be produced; the frame is then left as it was.
    static bool Open(QMainWindow* frame, QPlainTextEdit* view, QPrinter* printer, int pages,
                     QString* error);
    // The preview open in `frame`, if any.
    static CPrintPreview* Find(QMainWindow* frame);

    int PagesSideBySide() const { return m_pages; }
    int PageCount() const;
    int CurrentPage() const;
    QAction* Action(const char* name) const;

public slots:
    void ClosePreview();
    void NextPage();
    void PrevPage();
    void TogglePages();
    void ZoomIn();
    void ZoomOut();
    void PrintFromPreview();

signals:
    // The user switched between one and two pages side by side.
    void pagesChosen(int pages);

private:
    // What the preview widget's page numbers add to ours (see PrintPreview.cpp).
    int Offset() const;
    void ShowPage(int page);
    CPrintPreview(QMainWindow* frame, QPlainTextEdit* view, QPrinter* printer, int pages);
    QAction* AddAction(const QString& text, const char* name, void (CPrintPreview::*slot)());
    void TakeOverFrame();
    void ApplyPages();
    void ApplyZoom();
    void UpdateBar();

    struct SavedBar {
        QPointer<QWidget> widget;
        bool hidden;
    };

    QPointer<QMainWindow> m_frame;
    QPointer<QPlainTextEdit> m_view;
    QPrinter* m_printer;
    QPointer<QWidget> m_editor; // the frame's central widget while the preview stands in for it
    QPointer<QWidget> m_focus;
    QList<SavedBar> m_bars;
    QPrintPreviewWidget* m_pagesWidget = nullptr;
    QLabel* m_pageLabel = nullptr;
    int m_pages = 1;
    int m_zoom = 0; // 0: whole pages fit the window; each step doubles
    bool m_closed = false;
};

} // namespace kevo
