#pragma once

class QLocale;
class QTranslator;

// Qt's own catalogue (the buttons, titles and messages of its dialogs) in the
// language of locale, loaded into translator and installed in its place; false,
// and the translator out of use, when that language has none (Qt's English then).
// The program's own texts are not translated: they are Chinese in every session.
bool InstallSystemTranslation(QTranslator& translator, const QLocale& locale);
