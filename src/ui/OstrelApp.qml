import QtQuick
import QtQuick.Controls.Material
import Ostrel

// The root of the interface inside the host's window: picks the theme, shows the main screen
// and everything opened on top of it, and draws the bottom notice.
Item {
    id: root
    anchors.fill: parent

    // What the system prefers, as far as the platform tells (Material resolves System itself).
    Item {
        id: systemTheme
        visible: false
        Material.theme: Material.System
    }
    readonly property bool systemDark: systemTheme.Material.theme === Material.Dark

    Binding {
        target: AppTheme
        property: "dark"
        value: AppState.themeMode === AppState.Dark
            || (AppState.themeMode === AppState.System && root.systemDark)
    }

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.windowBackground
    Material.foreground: AppTheme.text

    // The window behind every page follows the theme too.
    Binding {
        target: root.Window.window
        when: root.Window.window !== null
        property: "color"
        value: AppTheme.windowBackground
    }

    StackView {
        id: pages
        anchors.fill: parent
        initialItem: MainScreen {}
        Component.onCompleted: Navigation.stack = pages
    }

    BottomNotice {}
}
