/*
 * texts_fr.cpp - the French texts.
 *
 * Glossary, the words of a French Windows: Install - Installer; Cancel -
 * Annuler; Close - Fermer; Browse... - Parcourir...; Retry - Réessayer;
 * Yes/No - Oui/Non; setup - programme d'installation, installation;
 * uninstall - désinstallation, désinstaller; shortcut - raccourci; folder -
 * dossier; install folder - dossier d'installation; drive - lecteur; Start
 * menu - menu Démarrer; desktop - Bureau; disc image - image disque; error -
 * erreur. The player is addressed as "vous". Buttons are named in « ... ».
 */
#include "texts.h"

// The French strings, one per TX_ identifier, in the same order as the other language files.
// Buttons here are quoted with « and », which need no backslash inside a C++ literal. The ASCII
// double quotes in TX_HELP's example do need one: \"D:\\My Games\" holds "D:\My Games" together
// with its quotes. TX_HELP is a single string built from adjacent literals, with its line breaks
// placed by hand. The %s and %lu placeholders are printf-style conversions, so a reworded text
// keeps each one exactly once and unchanged, or the arguments would be read wrongly.
static const text_entry entries[] = {
    {TX_SETUP_CAPTION, "Installation de The Kelpmire"},
    {TX_UNINSTALL_CAPTION, "Désinstallation de The Kelpmire"},
    {TX_HELP, "kelpmire_setup.exe [/silent] [/cd SOURCE]\n"
              "  [/dir DOSSIER] [/nodesktop] [/nostartmenu]\n"
              "\n"
              "Sans /silent, le programme d'installation\n"
              "ouvre sa fenêtre, avec /cd et /dir remplis.\n"
              "\n"
              "/silent : installer sans la fenêtre.\n"
              "/cd SOURCE : le CD du jeu, sous forme de\n"
              "  lecteur (D:\\), de dossier contenant une\n"
              "  copie du CD, d'image .iso, de fichier .cue\n"
              "  avec son image .bin, ou d'image Nero .nrg,\n"
              "  Alcohol .mds, CloneCD .ccd ou\n"
              "  DiscJuggler .cdi. Sans /cd, le programme\n"
              "  cherche dans les lecteurs de CD-ROM, puis\n"
              "  une image disque placée à côté de lui,\n"
              "  puis la copie du CD dans le dossier\n"
              "  d'installation.\n"
              "/dir DOSSIER : le dossier d'installation,\n"
              "  par défaut celui de l'installation\n"
              "  précédente, sinon C:\\Games\\The Kelpmire PC.\n"
              "/nodesktop : pas de raccourci sur le Bureau.\n"
              "/nostartmenu : pas de raccourci dans le\n"
              "  menu Démarrer.\n"
              "  (Ces deux options ne valent qu'avec /silent.)\n"
              "/? (ou -?, /h, /help) : cette aide.\n"
              "\n"
              "Une valeur avec des espaces se met entre\n"
              "guillemets droits :\n"
              "  kelpmire_setup.exe /silent /dir \"D:\\My Games\"\n"
              "\n"
              "Code de sortie : 0 si le jeu a été installé,\n"
              "si la fenêtre a été fermée ou si cette aide\n"
              "a été affichée ; 1 si une installation avec\n"
              "/silent a échoué ou a été arrêtée.\n"
              "\n"
              "Journal : kelpmire_setup.log dans le dossier\n"
              "temporaire de l'utilisateur (%TEMP%),\n"
              "recréé à chaque exécution.\n"
              "\n"
              "Pour supprimer le jeu, Windows exécute le\n"
              "programme de désinstallation du dossier\n"
              "d'installation :\n"
              "  uninstall.exe /uninstall [/quiet]\n"
              "/quiet : supprimer sans poser de question et\n"
              "sans message final.\n"
              "La désinstallation se termine une fois le jeu\n"
              "supprimé. Code de sortie : 0 si le jeu a été\n"
              "supprimé ou si la réponse à la question a été\n"
              "Non ; 1 si une partie reste (le jeu en cours\n"
              "d'exécution, un fichier utilisé, un droit\n"
              "manquant, aucune installation dans le dossier)\n"
              "ou si la désinstallation n'a pas pu démarrer."},
    {TX_ALREADY_RUNNING, "L'installation de The Kelpmire est déjà en cours d'exécution."},
    {TX_WINDOW_TITLE, "The Kelpmire - Installation Quorvane"},
    {TX_INTRO, "Installe The Kelpmire comme jeu Windows natif.\nVous avez besoin de votre exemplaire de The Kelpmire : "
               "le CD, une image ISO / BIN+CUE ou un dossier copié."},
    {TX_CD_LABEL, "CD :"},
    {TX_IMAGE_BUTTON, "Image..."},
    {TX_FOLDER_BUTTON, "Dossier..."},
    {TX_DIR_LABEL, "Installer dans :"},
    {TX_BROWSE_BUTTON, "Parcourir..."},
    {TX_STARTMENU_CHECK, "Raccourci dans le menu Démarrer"},
    {TX_DESKTOP_CHECK, "Raccourci sur le Bureau"},
    {TX_INSTALL_BUTTON, "Installer"},
    {TX_PLAY_BUTTON, "Jouer"},
    {TX_CANCEL_BUTTON, "Annuler"},
    {TX_CLOSE_BUTTON, "Fermer"},
    {TX_READY, "Prêt. Environ 500 Mo d'espace libre sont nécessaires."},
    {TX_INSTALLING, "Installation en cours..."},
    {TX_INSTALLED, "The Kelpmire est installé."},
    {TX_FAILED, "L'installation n'a pas abouti : les raisons figurent dans les messages ci-dessus."},
    {TX_REMOVING, "Suppression de ce qui a été installé..."},
    {TX_IMAGE_TITLE, "CD de The Kelpmire"},
    {TX_IMAGE_FILTER, "Images de CD (*.iso;*.cue;*.bin;*.nrg;*.mds;*.mdf;*.ccd;*.img;*.cdi)"},
    {TX_ALL_FILES, "Tous les fichiers"},
    {TX_DISC_FOLDER_TITLE, "CD de The Kelpmire (lecteur ou dossier)"},
    {TX_DIR_TITLE, "Dossier d'installation"},
    {TX_SHUTDOWN_REASON, "Installation de The Kelpmire en cours."},
    {TX_CHOOSE_BOTH, "Choisissez le CD et le dossier d'installation."},
    {TX_NOT_STARTED, "Impossible de démarrer l'installation."},
    {TX_PLAY_FAILED, "Impossible de démarrer The Kelpmire (erreur %lu)."},
    {TX_STOP_QUESTION, "Arrêter l'installation ?"},
    {TX_HELD_FILE, "Impossible d'écrire %s : un autre programme utilise ce fichier.\n\nFermez ce programme et cliquez "
                   "sur « Réessayer », ou cliquez sur « Annuler » pour arrêter l'installation."},
    {TX_GAME_RUNNING, "The Kelpmire est en cours d'exécution depuis %s.\n\nQuittez le jeu et cliquez sur "
                      "« Réessayer », ou cliquez sur « Annuler » pour arrêter l'installation."},
    {TX_DISC_UNREADABLE, "Impossible de lire %s sur le CD du jeu.\n\nNettoyez le disque, remettez-le dans le lecteur "
                         "et cliquez sur « Réessayer », ou cliquez sur « Annuler » pour arrêter l'installation."},
    {TX_HD_COPY_FAILED, "La copie des fichiers du jeu depuis le CD a échoué."},
    {TX_UNINSTALL_QUESTION, "Supprimer The Kelpmire (Quorvane) et ses parties sauvegardées ?"},
    {TX_UNINSTALL_NOT_STARTED, "Impossible de démarrer la désinstallation (erreur %lu)."},
    {TX_UNINSTALL_DONE, "The Kelpmire a été supprimé."},
    {TX_UNINSTALL_RUNNING, "The Kelpmire est encore en cours d'exécution. Quittez le jeu et relancez la "
                           "désinstallation."},
    {TX_UNINSTALL_DENIED, "Certains fichiers de The Kelpmire n'ont pas pu être supprimés : vous n'avez pas "
                          "l'autorisation de modifier %s. Lancez la désinstallation en tant qu'administrateur."},
    {TX_UNINSTALL_PARTIAL, "Certains fichiers de The Kelpmire n'ont pas pu être supprimés. Quittez le jeu et relancez "
                           "la désinstallation."},
    {TX_UNINSTALL_NOT_FOUND, "Aucune installation de The Kelpmire dans %s."},
    {TX_LOOKING, "Recherche du CD du jeu..."},
    {TX_FOUND, "CD du jeu trouvé dans %s."},
    {TX_OWN_COPY, "The Kelpmire est installé dans ce dossier : « Installer » le met à jour sans le CD."},
    {TX_FAILED_LEFT, "L'installation n'a pas abouti et certains de ses fichiers n'ont pas pu être supprimés : les raisons figurent dans les messages ci-dessus."},
    {TX_UNINSTALL_SETUP_RUNNING, "L'installation de The Kelpmire est en cours. Attendez qu'elle se termine, puis relancez la désinstallation."},
};

// Without extern, a const object at namespace scope would be invisible outside this file, and
// texts_fr could not be linked from elsewhere. The last field divides the array's size by the size
// of one entry, so with 48 entries it is 48, and it follows any added or removed entry
// automatically. The tag "fr" and the value 0x0c are constants fixed in this line.
extern const text_table texts_fr = {0x0c, "fr", entries, sizeof entries / sizeof entries[0]};
