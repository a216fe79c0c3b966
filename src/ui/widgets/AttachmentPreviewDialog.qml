import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Asked before a pasted or dropped file is sent: the picture scaled to fit (never enlarged), or
// the file's name, type and size, and what the send costs. Send (or Enter) asks for the send with
// `sendRequested`; Cancel, Escape or a click outside sends nothing.
FormDialog {
    id: dialog
    objectName: "attachmentPreviewDialog"
    // What would be sent: a local file, or else a pasted picture's bytes and name.
    property url fileUrl
    property var bytes
    property string name
    // The cost of the send in units (the chat's file cost).
    property real cost: 0
    // AttachmentFiles.describe of the above.
    property var facts: ({})
    readonly property bool showsPicture: facts.picture === true
                                         && (filePicture.status === Image.Ready || pastedPicture.valid)
    readonly property int _maxPictureHeight: 260

    signal sendRequested(url fileUrl, var bytes, string name)

    // A local file (a drop, or a file copied in a file manager).
    function showFile(url, cost) {
        _show(url, undefined, "", cost)
    }
    // AttachmentFiles.clipboardAttachment(): a copied file or a pasted picture.
    function showPasted(attachment, cost) {
        _show(attachment.url, attachment.bytes, attachment.name, cost)
    }
    function _show(url, bytes, name, cost) {
        dialog.fileUrl = url || ""
        dialog.bytes = bytes
        dialog.name = name
        dialog.cost = cost
        dialog.facts = AttachmentFiles.describe(dialog.fileUrl, bytes || new ArrayBuffer(0), name)
        open()
    }

    titleText: I18n.tr(facts.picture ? "attachment_preview_picture" : "attachment_preview_file")
    confirmText: I18n.tr("send")
    // No field to type into: the dialog's content takes the keys, so Enter sends and Escape cancels.
    onOpened: {
        contentItem.forceActiveFocus()
        // Said before the user tries: a file over the limit cannot be sent.
        if (facts.tooBig)
            errorText = I18n.tr("attachment_too_big")
    }
    onConfirmRequested: {
        if (!facts.tooBig)
            finish(true)
    }
    onFinished: result => {
        if (result)
            sendRequested(fileUrl, bytes, name)
        // The picture is not kept while the dialog is closed.
        dialog.bytes = undefined
        dialog.fileUrl = ""
    }

    Item {
        id: pictureBox
        Layout.fillWidth: true
        Layout.preferredHeight: dialog.showsPicture ? shown.height : 0
        visible: dialog.showsPicture
        readonly property Item shown: filePicture.status === Image.Ready ? filePicture : pastedPicture
        function fitted(w, h) {
            // The dialog's width, not the box's: the box has none while it is hidden.
            return w > 0 && h > 0 && dialog.availableWidth > 0
                ? Math.min(1 / Screen.devicePixelRatio, dialog.availableWidth / w, dialog._maxPictureHeight / h) : 0
        }

        Image {
            id: filePicture
            objectName: "previewPicture"
            readonly property real scale_: pictureBox.fitted(dialog.facts.width || 0, dialog.facts.height || 0)
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.round((dialog.facts.width || 0) * scale_)
            height: Math.round((dialog.facts.height || 0) * scale_)
            source: scale_ > 0 ? dialog.fileUrl : ""
            // Decoded at the drawn size: a large photo does not take its full size in memory.
            sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
            sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            autoTransform: true
            smooth: true
        }
        AttachmentPicture {
            id: pastedPicture
            objectName: "previewPastedPicture"
            readonly property real scale_: pictureBox.fitted(sourceWidth, sourceHeight)
            anchors.horizontalCenter: parent.horizontalCenter
            visible: valid
            width: sourceWidth * scale_
            height: sourceHeight * scale_
            data: dialog.facts.picture && dialog.bytes ? dialog.bytes : ""
            fillMode: AttachmentPicture.Fit
            radius: 6
        }
    }
    Label {
        objectName: "previewName"
        Layout.fillWidth: true
        text: dialog.facts.name || ""
        textFormat: Text.PlainText
        color: AppTheme.text
        font.pixelSize: AppTheme.bodySize + 1
        font.bold: true
        wrapMode: Text.WrapAnywhere
        maximumLineCount: 3
        elide: Text.ElideRight
    }
    Label {
        objectName: "previewDetails"
        Layout.fillWidth: true
        text: (dialog.facts.mimeType || "") + "  ·  "
              + (dialog.facts.length >= 0 ? AttachmentFiles.sizeText(dialog.facts.length) : "?")
        textFormat: Text.PlainText
        color: AppTheme.textSecondary
        font.pixelSize: AppTheme.bodySize
    }
    Label {
        objectName: "previewCost"
        Layout.fillWidth: true
        text: I18n.tr("attachment_preview_cost").arg("$" + UiFormat.amount(dialog.cost))
        color: AppTheme.text
        font.pixelSize: AppTheme.bodySize
    }
}
