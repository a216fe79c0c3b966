import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The Connection setting: directly, or through a SOCKS5 proxy (host, port, optional user name and
// password; one click fills in a Tor client on this machine). Save stores it and the client
// reconnects at once; a setting that cannot be stored keeps the dialog open and says why. All of
// it works from the keyboard: Tab through the choices and fields, Space picks, Enter saves.
AccountDialog {
    id: dialog
    objectName: "connectionDialog"
    titleText: I18n.tr("connection_setting")
    titleGlyph: AccountIcons.vpnLock
    confirmText: I18n.tr("save")
    holdOnConfirm: true

    property ConnectionSettings settings: ConnectionSettings
    property bool useProxy: false
    // The key of what is wrong with the last Save, shown in the current language.
    property string errorKey: ""

    function load() {
        useProxy = settings.useProxy
        hostField.text = settings.proxyHost
        portField.text = settings.proxyPort > 0 ? String(settings.proxyPort) : ""
        userField.text = settings.proxyUser
        passwordField.text = settings.storedPassword()
        errorKey = ""
    }
    function useLocalTor() {
        useProxy = true
        hostField.text = settings.localTorHost
        portField.text = String(settings.localTorPort)
    }
    function save() {
        const port = /^[0-9]{1,5}$/.test(portField.text.trim()) ? Number(portField.text.trim()) : 0
        errorKey = useProxy ? settings.setSocks5(hostField.text, port, userField.text, passwordField.text)
                            : settings.setDirect()
        if (errorKey === "")
            finish()
    }

    onAboutToShow: load()
    onOpened: (useProxy ? proxyButton : directButton).forceActiveFocus()
    onConfirmed: save()
    // The password may not linger in the dialog after it closed.
    onClosed: passwordField.text = ""

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        RadioButton {
            id: directButton
            objectName: "directButton"
            Layout.fillWidth: true
            text: I18n.tr("connection_direct")
            checked: !dialog.useProxy
            onClicked: dialog.useProxy = false
            Accessible.name: text
        }
        RadioButton {
            id: proxyButton
            objectName: "proxyButton"
            Layout.fillWidth: true
            text: I18n.tr("connection_socks5")
            checked: dialog.useProxy
            onClicked: dialog.useProxy = true
            Accessible.name: text
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 8
        spacing: 8
        enabled: dialog.useProxy
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AccountTextField {
                id: hostField
                objectName: "hostField"
                glyph: AccountIcons.vpnLock
                placeholderText: I18n.tr("proxy_host")
            }
            AccountTextField {
                id: portField
                objectName: "portField"
                Layout.fillWidth: false
                Layout.preferredWidth: 120
                leftPadding: 12
                glyph: ""
                placeholderText: I18n.tr("proxy_port")
                inputMethodHints: Qt.ImhDigitsOnly
                maximumLength: 5
            }
        }
        AccountTextField {
            id: userField
            objectName: "userField"
            glyph: AccountIcons.accountCircle
            placeholderText: I18n.tr("proxy_user")
        }
        SecretFieldGroup {
            label: passwordField.placeholderText
            AccountTextField {
                id: passwordField
                objectName: "passwordField"
                width: parent.width
                glyph: AccountIcons.lock
                secret: true
                placeholderText: I18n.tr("proxy_password")
            }
        }
    }
    Button {
        objectName: "localTorButton"
        flat: true
        text: I18n.tr("connection_local_tor")
        font.capitalization: Font.MixedCase
        Material.foreground: AppTheme.primary
        onClicked: dialog.useLocalTor()
    }
    Label {
        Layout.fillWidth: true
        text: I18n.tr("connection_setting_hint")
        color: AppTheme.textSecondary
        font.pixelSize: AppTheme.smallSize
        wrapMode: Text.Wrap
    }
    Label {
        objectName: "connectionError"
        Layout.fillWidth: true
        visible: dialog.errorKey.length > 0
        text: dialog.errorKey.length > 0 ? I18n.tr(dialog.errorKey) : ""
        color: AppTheme.danger
        font.pixelSize: AppTheme.smallSize
        wrapMode: Text.Wrap
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
