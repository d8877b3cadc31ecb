#pragma once

#include <QTextDocument>

// A text document that loads no resources: images, style sheets and other files that
// imported or pasted HTML names are never read, local or remote.
class InertTextDocument : public QTextDocument
{
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
