#include "drawings/viewer/DrawingEditorScheme.h"

#include <QCoreApplication>
#include <QWebEngineUrlScheme>

void DrawingEditorScheme::registerBeforeApplication()
{
    // A secure origin of its own ("orvelo-drawing://app"): module scripts, workers and
    // XHR from the page to its own files work, while nothing marks the scheme local, so
    // the page cannot reach file: URLs.
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
