// The start-up reference: a Qt Widgets program with one fixed-size window of
// the same size as Zembrot's, and nothing else. With --text, one label of
// Chinese text as well: what showing any text costs (the fonts' start-up).
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.setFixedSize(380, 243);
    if (text)
        (new QLabel(QStringLiteral(u"歌曲总时间:00:00"), &window))->move(8, 8);
    window.show();
    return QApplication::exec();
}
