/*
 * texts_pl.cpp - the Polish texts.
 *
 * Glossary, the words of a Polish Windows: Install - Zainstaluj; Cancel -
 * Anuluj; Close - Zamknij; Browse... - Przeglądaj...; Retry - Ponów próbę;
 * Yes/No - Tak/Nie; setup - instalator, instalacja; uninstall -
 * dezinstalacja, odinstaluj; shortcut - skrót; folder - folder; install
 * folder - folder instalacji; drive - stacja dysków, napęd; Start menu -
 * menu Start; desktop - pulpit; disc image - obraz dysku; error - błąd.
 * Instructions use the imperative, as Windows does. Buttons are named in
 * „...”.
 */
#include "texts.h"

static const text_entry entries[] = {
    {TX_SETUP_CAPTION, "Instalator gry The Kelpmire"},
    {TX_UNINSTALL_CAPTION, "Dezinstalacja gry The Kelpmire"},
    {TX_HELP, "kelpmire_setup.exe [/silent] [/cd ŹRÓDŁO]\n"
              "  [/dir FOLDER] [/nodesktop] [/nostartmenu]\n"
              "\n"
              "Bez /silent instalator otwiera swoje okno\n"
              "z wypełnionymi polami /cd i /dir.\n"
              "\n"
              "/silent: instalacja bez okna.\n"
              "/cd ŹRÓDŁO: płyta z grą jako napęd (D:\\),\n"
              "  folder z kopią płyty, obraz .iso, plik .cue\n"
              "  z obrazem .bin albo obraz Nero .nrg,\n"
              "  Alcohol .mds, CloneCD .ccd lub\n"
              "  DiscJuggler .cdi. Bez /cd instalator\n"
              "  szuka w napędach CD-ROM, a potem obrazu\n"
              "  dysku w swoim własnym folderze, a na końcu\n"
              "  kopii płyty w folderze instalacji.\n"
              "/dir FOLDER: folder instalacji, domyślnie\n"
              "  folder poprzedniej instalacji, a jeśli go\n"
              "  nie ma, C:\\Games\\The Kelpmire PC.\n"
              "/nodesktop: bez skrótu na pulpicie.\n"
              "/nostartmenu: bez skrótu w menu Start.\n"
              "  (Te dwie działają tylko z /silent.)\n"
              "/? (lub -?, /h, /help): ta pomoc.\n"
              "\n"
              "Wartość ze spacjami podaj w cudzysłowie:\n"
              "  kelpmire_setup.exe /silent /dir \"D:\\My Games\"\n"
              "\n"
              "Kod wyjścia: 0, gdy gra została\n"
              "zainstalowana, okno zamknięte lub pokazano\n"
              "tę pomoc; 1, gdy instalacja z /silent się\n"
              "nie powiodła lub została przerwana.\n"
              "\n"
              "Dziennik: kelpmire_setup.log w folderze\n"
              "tymczasowym użytkownika (%TEMP%), nowy\n"
              "przy każdym uruchomieniu.\n"
              "\n"
              "Aby usunąć grę, system Windows uruchamia\n"
              "dezinstalator z folderu instalacji:\n"
              "  uninstall.exe /uninstall [/quiet]\n"
              "/quiet: usuwa bez pytania i bez\n"
              "komunikatu końcowego.\n"
              "Dezinstalator kończy działanie po usunięciu\n"
              "gry. Kod wyjścia: 0, gdy gra została usunięta\n"
              "lub na pytanie odpowiedziano Nie; 1, gdy coś\n"
              "z niej zostaje (gra jest uruchomiona, plik jest\n"
              "używany, brak uprawnień, brak instalacji\n"
              "w folderze) lub nie udało się uruchomić\n"
              "dezinstalacji."},
    {TX_ALREADY_RUNNING, "Instalator gry The Kelpmire jest już uruchomiony."},
    {TX_WINDOW_TITLE, "The Kelpmire - instalator Quorvane"},
    {TX_INTRO, "Instaluje grę The Kelpmire jako natywną grę dla systemu Windows.\nPotrzebujesz swojej kopii gry The "
               "Kelpmire: płyty CD, obrazu ISO / BIN+CUE albo skopiowanego folderu."},
    {TX_CD_LABEL, "Płyta CD:"},
    {TX_IMAGE_BUTTON, "Obraz..."},
    {TX_FOLDER_BUTTON, "Folder..."},
    {TX_DIR_LABEL, "Zainstaluj w:"},
    {TX_BROWSE_BUTTON, "Przeglądaj..."},
    {TX_STARTMENU_CHECK, "Skrót w menu Start"},
    {TX_DESKTOP_CHECK, "Skrót na pulpicie"},
    {TX_INSTALL_BUTTON, "Zainstaluj"},
    {TX_PLAY_BUTTON, "Graj"},
    {TX_CANCEL_BUTTON, "Anuluj"},
    {TX_CLOSE_BUTTON, "Zamknij"},
    {TX_READY, "Gotowe. Potrzeba około 500 MB wolnego miejsca."},
    {TX_INSTALLING, "Trwa instalowanie..."},
    {TX_INSTALLED, "Gra The Kelpmire została zainstalowana."},
    {TX_FAILED, "Instalacja nie została ukończona – przyczyny podano w komunikatach powyżej."},
    {TX_REMOVING, "Trwa usuwanie zainstalowanych plików..."},
    {TX_IMAGE_TITLE, "Płyta CD gry The Kelpmire"},
    {TX_IMAGE_FILTER, "Obrazy płyt CD (*.iso;*.cue;*.bin;*.nrg;*.mds;*.mdf;*.ccd;*.img;*.cdi)"},
    {TX_ALL_FILES, "Wszystkie pliki"},
    {TX_DISC_FOLDER_TITLE, "Płyta CD gry The Kelpmire (napęd lub folder)"},
    {TX_DIR_TITLE, "Folder instalacji"},
    {TX_SHUTDOWN_REASON, "Trwa instalowanie gry The Kelpmire."},
    {TX_CHOOSE_BOTH, "Wybierz płytę CD i folder instalacji."},
    {TX_NOT_STARTED, "Nie można rozpocząć instalacji."},
    {TX_PLAY_FAILED, "Nie można uruchomić gry The Kelpmire (błąd %lu)."},
    {TX_STOP_QUESTION, "Przerwać instalację?"},
    {TX_HELD_FILE, "Nie można zapisać pliku %s: używa go inny program.\n\nZamknij ten program i kliknij „Ponów "
                   "próbę” albo kliknij „Anuluj”, aby przerwać instalację."},
    {TX_GAME_RUNNING, "Gra The Kelpmire jest uruchomiona z folderu %s.\n\nZamknij grę i kliknij „Ponów próbę” albo "
                      "kliknij „Anuluj”, aby przerwać instalację."},
    {TX_DISC_UNREADABLE, "Nie można odczytać pliku %s z płyty z grą.\n\nWyczyść płytę, włóż ją z powrotem do napędu i "
                         "kliknij „Ponów próbę” albo kliknij „Anuluj”, aby przerwać instalację."},
    {TX_HD_COPY_FAILED, "Nie udało się skopiować plików gry z płyty CD."},
    {TX_UNINSTALL_QUESTION, "Usunąć grę The Kelpmire (Quorvane) i jej zapisane stany gry?"},
    {TX_UNINSTALL_NOT_STARTED, "Nie można rozpocząć dezinstalacji (błąd %lu)."},
    {TX_UNINSTALL_DONE, "Gra The Kelpmire została usunięta."},
    {TX_UNINSTALL_RUNNING, "Gra The Kelpmire jest nadal uruchomiona. Zamknij ją i ponownie uruchom dezinstalację."},
    {TX_UNINSTALL_DENIED, "Nie udało się usunąć niektórych plików gry The Kelpmire: nie masz uprawnień do zmiany "
                          "%s. Uruchom dezinstalację jako administrator."},
    {TX_UNINSTALL_PARTIAL, "Nie udało się usunąć niektórych plików gry The Kelpmire. Zamknij grę i ponownie uruchom "
                           "dezinstalację."},
    {TX_UNINSTALL_NOT_FOUND, "W folderze %s nie ma instalacji gry The Kelpmire."},
    {TX_LOOKING, "Wyszukiwanie płyty z grą..."},
    {TX_FOUND, "Znaleziono płytę z grą w napędzie %s."},
    {TX_OWN_COPY, "Gra The Kelpmire jest zainstalowana w tym folderze: przycisk „Zainstaluj” zaktualizuje ją bez płyty."},
    {TX_FAILED_LEFT, "Instalacja nie została ukończona i nie udało się usunąć niektórych jej plików – przyczyny podano w komunikatach powyżej."},
    {TX_UNINSTALL_SETUP_RUNNING, "Instalator gry The Kelpmire jest uruchomiony. Poczekaj, aż skończy, i ponownie uruchom dezinstalację."},
};

// extern lets other files link to texts_pl; a namespace-scope const object would otherwise have
// internal linkage in C++. The count is computed from the array's size at compile time: 48 for the
// entries above, and it updates itself when the list grows or shrinks. "pl" and 0x15 are constants
// written only here.
extern const text_table texts_pl = {0x15, "pl", entries, sizeof entries / sizeof entries[0]};
