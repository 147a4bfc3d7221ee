/*
 * Holds the program's texts in a fixed table keyed by numeric id and returns them by id,
 * optionally cut to a maximum length. Ids 103-110 and 188 hold product, file and folder names.
 * Each of the eighteen language blocks has four entries: a save prompt for each of the two
 * programs, a shortcut caption and a shortcut question. LoadVandockString is the only way in, and
 * an unknown id gives an empty string.
 */
#include "vandock/StringTable.h"

#include <map>

namespace tavex::vandock {

namespace {

// Ids 105-110 and 188 name files and folders of the medium and of the copy; they keep
// the table's structure with this system's names: programs without an extension, '/'
// separators, shortcuts as .desktop files.
const std::map<unsigned, const wchar_t*>& Table() {
    // Built once, on the first call; C++ guarantees a single initialisation even when first calls
    // run concurrently. std::map sorts by key, so the listing order (118 before 117) does not
    // affect lookup. Every language block follows one pattern: base id n is the Skyvane prompt,
    // n+1 the Slidepress Kelda prompt, n+2 the shortcut caption and n+3 the question. English, for
    // example, uses 119-122.
    static const std::map<unsigned, const wchar_t*> table = {
        {103, L"Vandock"},
        {104, L"VANDOCK"},
        {105, L"Skyvane/Skyvane"},
        {106, L"TAVEX Slidepress Kelda"},
        {107, L"/Skyvane"},
        {108, L"/Skyvane.desktop"},
        {109, L"/Slidepress"},
        {110, L"/Slidepress.desktop"},
        {188, L"Skyvane"},
        // Japanese
        {115, L"Skyvane を保存します。\nフォルダーを指定してください。\n"},
        {116, L"TAVEX Slidepress Kelda を保存します。\nフォルダーを指定してください。\n"},
        {118, L"デスクトップにショートカットを作成しますか？"},
        {117, L"ショートカットの作成"},
        // English
        {119, L"Skyvane will be saved.\nPlease specify a folder.\n"},
        {120, L"TAVEX Slidepress Kelda will be saved.\nPlease specify a folder.\n"},
        {122, L"Do you want to create a shortcut on the desktop?"},
        {121, L"Create a Shortcut"},
        // Russian
        {123, L"Сохранение утилиты Skyvane.\nУкажите папку.\n"},
        {124, L"Сохранение утилиты TAVEX Slidepress Kelda.\nУкажите папку.\n"},
        {126, L"Хотите создать ярлык на рабочем столе?"},
        {125, L"Создать ярлык"},
        // German
        {127, L"Skyvane wird gespeichert.\nGeben Sie bitte einen Ordner an.\n"},
        {128, L"TAVEX Slidepress Kelda wird gespeichert.\nGeben Sie bitte einen Ordner an.\n"},
        {130, L"Möchten Sie eine Verknüpfung auf dem Desktop erstellen?"},
        {129, L"Erstellen einer Verknüpfung"},
        // French
        {131, L"Skyvane va être enregistré.\nSpécifier un dossier.\n"},
        {132, L"TAVEX Slidepress Kelda va être enregistré.\nSpécifier un dossier.\n"},
        {134, L"Créer un raccourci sur le bureau ?"},
        {133, L"Créer un raccourci"},
        // Italian
        {135, L"Skyvane verrà salvato.\nSpecificare una cartella.\n"},
        {136, L"TAVEX Slidepress Kelda verrà salvato.\nSpecificare una cartella.\n"},
        {138, L"Creare un collegamento sul desktop?"},
        {137, L"Crea collegamento"},
        // Spanish
        {139, L"Skyvane se guardará.\nEspecifique una carpeta.\n"},
        {140, L"TAVEX Slidepress Kelda se guardará.\nEspecifique una carpeta.\n"},
        {142, L"¿Quiere crear un acceso directo en el escritorio?"},
        {141, L"Crear acceso directo"},
        // Dutch
        {143, L"Skyvane wordt opgeslagen.\nGeef een map op a.u.b.\n"},
        {144, L"TAVEX Slidepress Kelda wordt opgeslagen.\nGeef een map op a.u.b.\n"},
        {146, L"Wilt u een snelkoppeling maken op het bureaublad?"},
        {145, L"Snelkoppeling maken"},
        // Swedish
        {147, L"Skyvane sparas.\nAnge mapp.\n"},
        {148, L"TAVEX Slidepress Kelda sparas.\nAnge mapp.\n"},
        {150, L"Vill du skapa en genväg på skrivbordet?"},
        {149, L"Skapa genväg"},
        // Danish
        {151, L"Skyvane vil blive gemt.\nAngiv en mappe.\n"},
        {152, L"TAVEX Slidepress Kelda vil blive gemt.\nAngiv en mappe.\n"},
        {154, L"Vil du oprette en genvej på skrivebordet?"},
        {153, L"Opret en genvej"},
        // Norwegian
        {155, L"Skyvane blir lagret.\nAngi en mappe.\n"},
        {156, L"TAVEX Slidepress Kelda blir lagret.\nAngi en mappe.\n"},
        {158, L"Vil du opprette en snarvei på skrivebordet?"},
        {157, L"Opprett en snarvei"},
        // Polish
        {159, L"Skyvane zostanie zapisane.\nOkreśl folder.\n"},
        {160, L"TAVEX Slidepress Kelda zostanie zapisane.\nOkreśl folder.\n"},
        {162, L"Czy chcesz utworzyć skrót na pulpicie?"},
        {161, L"Utwórz skrót"},
        // Portuguese
        {163, L"Skyvane será guardado.\nEspecifique uma pasta.\n"},
        {164, L"O TAVEX Slidepress Kelda será guardado.\nEspecifique uma pasta.\n"},
        {166, L"Tem a certeza de que pretende criar um atalho no desktop?"},
        {165, L"Criar atalho"},
        // Czech
        {167, L"Skyvane bude uloženo.\nZadejte prosím složku.\n"},
        {168, L"TAVEX Slidepress Kelda bude uloženo.\nZadejte prosím složku.\n"},
        {170, L"Chcete vytvořit zástupce na ploše?"},
        {169, L"Vytvořte zástupce"},
        // Hungarian
        {171, L"A Skyvane mentésre fog kerülni.\nKérem, adjon meg egy mappát.\n"},
        {172, L"A TAVEX Slidepress Kelda mentésre fog kerülni.\nKérem, adjon meg egy mappát.\n"},
        {174, L"Szeretne létrehozni egy parancsikont az asztalon?"},
        {173, L"Parancsikon létrehozása"},
        // Finnish
        {175, L"Skyvane tallennetaan.\nMääritä kansio.\n"},
        {176, L"TAVEX Slidepress Kelda tallennetaan.\nMääritä kansio.\n"},
        {178, L"Luodaanko pikakuvake työpöydälle?"},
        {177, L"Luo pikakuvake"},
        // Chinese (simplified)
        {179, L"将保存Skyvane。\n请指定文件夹。\n"},
        {180, L"保存TAVEX Slidepress Kelda。\n选文件夹。\n"},
        {182, L"您要在桌面创建快捷方式吗？"},
        {181, L"创建快捷方式"},
        // Chinese (traditional)
        {183, L"將儲存Skyvane。\n請指定資料夾。\n"},
        {184, L"儲存TAVEX Slidepress Kelda。\n請指定資料夾。\n"},
        {186, L"您要在桌面上建立捷徑嗎？"},
        {185, L"建立捷徑"},
    };
    // A reference to the static map, valid for the rest of the program.
    return table;
}

}  // namespace

std::wstring LoadVandockString(unsigned id, size_t maxChars) {
    // Both calls to Table() return the same map, so comparing with its end is valid.
    const auto found = Table().find(id);
    // Ids missing from the table, such as 111-114 or 187, give an empty string.
    if (found == Table().end()) {
        return {};
    }
    std::wstring text = found->second;
    // Counts wchar_t units, not screen columns. With a limit of 150, a longer prompt loses its
    // tail, starting with its closing newline.
    if (text.size() > maxChars) {
        text.resize(maxChars);
    }
    return text;
}

}  // namespace tavex::vandock
