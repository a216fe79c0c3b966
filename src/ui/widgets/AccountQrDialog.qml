import QtQuick
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Ostrel

// The address as a QR code with the address text below it; Save as PNG writes the picture.
// The code sits on a white tile so that it scans in the dark theme too.
AccountDialog {
    id: dialog
    objectName: "qrDialog"
    property string address
    readonly property alias qrCode: qr

    titleText: I18n.tr("account_qr_code")
    centreTitle: true
    showCancel: false
    confirmText: I18n.tr("close")

    // Saves to `fileUrl` and says how it went.
    function saveTo(fileUrl) {
        if (qr.saveAsPng(fileUrl))
            Notices.showShort(I18n.tr("qr_saved"))
        else
            Notices.show(I18n.tr("qr_save_failed"))
    }

    extraButtons: Button {
        objectName: "savePngButton"
        flat: true
        text: I18n.tr("save_png")
        font.capitalization: Font.MixedCase
        Material.foreground: AppTheme.primary
        onClicked: {
            if (!FileDialogSupport.open(saveDialog, dialog.contentItem, FileDialogSupport.SavePicture, qr.suggestedFileName()))
                Notices.show(I18n.tr("file_dialog_unavailable"))
        }
    }

    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: qr.width
        implicitHeight: qr.height
        radius: 8
        color: AppTheme.qrTile
        QrCodeItem {
            id: qr
            objectName: "qrCode"
            width: 200
            height: 200
            text: dialog.address
            margin: 10
            color: AppTheme.qrModules
        }
    }
    // On one line where it fits, else as two equal halves (monospace, as wide as half of it):
    // never a lone letter or two on a line of their own.
    TextEdit {
        id: addressText
        objectName: "qrAddress"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: dialog.availableWidth
        Layout.preferredWidth: Math.ceil(fullLine.advanceWidth) <= dialog.availableWidth
            ? Math.ceil(fullLine.advanceWidth) + 1 : Math.ceil(halfLine.advanceWidth) + 1
        font.family: "monospace"
        TextMetrics { id: fullLine; font: addressText.font; text: dialog.address }
        TextMetrics {
            id: halfLine
            font: addressText.font
            text: dialog.address.slice(0, Math.ceil(dialog.address.length / 2))
        }
        text: dialog.address
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        horizontalAlignment: TextEdit.AlignHCenter
        color: AppTheme.text
        selectionColor: AppTheme.primary
        font.pixelSize: AppTheme.bodySize
    }

    FileDialog {
        id: saveDialog
        objectName: "qrSaveDialog"
        fileMode: FileDialog.SaveFile
        title: I18n.tr("save_png")
        acceptLabel: I18n.tr("save")
        nameFilters: ["PNG (*.png)"]
        defaultSuffix: "png"
        onAccepted: {
            FileDialogSupport.remember(FileDialogSupport.SavePicture, selectedFile)
            dialog.saveTo(selectedFile)
        }
    }
}
