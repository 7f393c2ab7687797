#include "TfrmPrincipale.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The launcher's window has no caption, and neither its title bar nor its task bar button
    // shows text. Qt gives an untitled window the application's name, so that name is a blank.
    QApplication::setApplicationName(QStringLiteral(" "));
    TfrmPrincipale frmPrincipale;
    frmPrincipale.show();
    return application.exec();
}
