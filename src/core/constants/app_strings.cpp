/*
 * Turns a text key and a language code into the words shown on screen, from a fixed English and
 * Chinese table compiled into the program. The first lookup that needs the table copies its rows
 * into two hashes and a key list, and later calls read that one shared copy without changing it.
 * The text lookup falls back in steps, so it has an answer for unknown languages and unknown keys,
 * while the membership test is strict and answers for exactly the language asked. Placeholders
 * such as %1 come back unfilled, for the caller to replace.
 */
#include "core/constants/app_strings.h"

#include <QHash>

namespace {

// A row of compile-time data: three pointers to string literals, which live as long as the program
// and are not freed. The rows below fill the members by position, so their order here is part of
// the table's format. Swapping en and zh would still compile, since both have the same type, and
// would show each language's users the other language's words.
struct Entry
{
    // Narrow characters, plain ASCII in the rows below. Callers must give the key exactly as
    // written, because the hashes compare with case: "Cancel" does not find the row "cancel".
    const char* key;
    // UTF-16 ending in a zero unit, the encoding QString uses itself, so the text needs no
    // decoding when the table is built. Texts that introduce a value, such as "Saved to ", end in
    // a space that belongs to the text, because nothing here adds one between the words and what
    // the caller appends.
    const char16_t* en;
    // Holds the same numbered placeholders as the English text, though their order may differ. In
    // notification_summary, %1 counts messages and %2 counts contacts in both columns, but the
    // Chinese sentence names %2 first. Values must therefore be matched to their numbers, not to
    // their position in the sentence. A row that left this member out would still compile and hold
    // a null pointer here.
    const char16_t* zh;
};

// One row per key; the Chinese column keeps every line break and quotation of the English one.
constexpr Entry kEntries[] = {
    {"app_name", u"Ostrel", u"Ostrel"},
    {"action_account", u"Account", u"账户"},
    {"contacts", u"Contacts", u"联系人"},
    {"wallet", u"Wallet", u"钱包"},
    {"chat", u"Chat", u"聊天"},
    {"next", u"Next", u"下一步"},
    {"previous", u"Previous", u"上一步"},
    {"account", u"Account", u"账户"},
    {"publickey", u"Public Key", u"公钥"},
    {"myself", u"MYSELF", u"我自己"},
    {"create", u"Create", u"创建"},
    {"delete", u"Delete", u"删除"},
    {"backup", u"Backup", u"备份"},
    {"restore", u"Restore", u"恢复"},
    {"pay", u"Pay", u"支付"},
    {"terms_of_service", u"Terms of Service", u"服务条款"},
    {"agree_terms_of_service", u"I agree to the terms of service.", u"我同意服务条款。"},
    {"share_account", u"Share Account", u"分享账户"},
    {"terms_content",
     u"This is an encrypted text message sending and receiving program, also a virtual currency "
     u"wallet program. Imitating the principle of bitcoin, the message you send can be regarded as "
     u"a message attached to the money transfer. Every time you send a message, you need to pay the "
     u"receiver $0.01, and also need to pay the server maintainer $0.01, so please try to send long "
     u"sentences to not waste pennies.\n\n"
     u"Although you need to pay to send messages, you can use it for free when there is not a lot "
     u"of conversation. When your balance is less than 0.1 and the time since the last gift is more "
     u"than 24 hours, the system will automatically give it again. For light users, the virtual "
     u"currency presented is completely sufficient.\n\n"
     u"The purpose of payment is to prevent people from sending harassing information, because our "
     u"system is not censored by anyone, and there is no way to prevent the transmission of "
     u"information.\n\n"
     u"Every message you send is end-to-end encrypted and only the recipient can decrypt it.\n\n"
     u"The private key represents your identity and only exists on your device. Please back it up "
     u"to a safe place.\n\n"
     u"Use the contact grouping function to protect your most important information and private "
     u"key. If there is no operation for about 5 minutes, the group number will automatically "
     u"switch to the default 0.\n\n"
     u"This app has no ads, does not require invasive permissions, does not send any personal "
     u"information, and the server does not record your IP address.",
     u"这是一款收发加密消息的程序，同时也是一个虚拟货币钱包。它借鉴了比特币的原理：你发送的每条消息，"
     u"都可以看作附在一笔转账上的留言。每发送一条消息，你需要向接收方支付 $0.01，同时向服务器维护者"
     u"支付 $0.01，所以请尽量把话说完整再发送，别浪费这些零钱。\n\n"
     u"虽然发送消息需要付费，但聊天不多时你完全可以免费使用。当你的余额低于 0.1 且距离上次赠送已超过 "
     u"24 小时，系统会自动再次赠送。对轻度用户来说，赠送的虚拟货币完全够用。\n\n"
     u"收费是为了防止有人发送骚扰信息，因为我们的系统不受任何人审查，也无法阻止信息的传递。\n\n"
     u"你发送的每条消息都经过端到端加密，只有接收方才能解密。\n\n"
     u"私钥代表你的身份，只保存在你的设备上。请把它备份到安全的地方。\n\n"
     u"请使用联系人分组功能来保护你最重要的信息和私钥。如果大约 5 分钟没有任何操作，分组号会自动切换回"
     u"默认的 0。\n\n"
     u"本应用没有广告，不需要侵犯隐私的权限，不发送任何个人信息，服务器也不会记录你的 IP 地址。"},
    {"amount", u"Amount", u"金额"},
    {"recipient", u"Recipient", u"收款人"},
    {"divided", u"Divided Count", u"拆分份数"},
    {"cancel", u"Cancel", u"取消"},
    {"save", u"Save", u"保存"},
    {"open", u"Open", u"打开"},
    // Words of the toolkit's own file dialog that its Chinese catalogue lacks (they stand in
    // for the toolkit's, so the English column is the toolkit's own word).
    {"file_dialog_file_name", u"File name", u"文件名称"},
    {"file_dialog_filter", u"Filter", u"文件类型"},
    {"add_contact", u"Add Contact", u"添加联系人"},
    {"tag", u"Remark", u"备注"},
    {"add", u"Add", u"添加"},
    {"wrong_account", u"Wrong Account", u"账户无效"},
    {"enter_password_for_encrypt", u"Enter password for encrypt", u"请输入加密密码"},
    {"enter_password_for_decrypt", u"Enter password for decrypt", u"请输入解密密码"},
    {"enter_backup_string", u"Enter the backup string", u"请输入备份字符串"},
    {"available", u"Available", u"可用"},
    {"balance", u"Balance", u"余额"},
    {"send", u"Send", u"发送"},
    {"message_arrived", u"New message arrived", u"收到新消息"},
    {"notification_summary", u"%1 new messages from %2 contacts", u"%2 位联系人发来 %1 条新消息"},
    {"settings", u"Settings", u"设置"},
    {"decrypting", u"Decrypting......", u"正在解密……"},
    {"ok", u"OK", u"确定"},
    {"unencrypted_message", u"Unencrypted message", u"未加密的消息"},
    {"new_version_found", u"New version found", u"发现新版本"},
    {"update", u"Update", u"更新"},
    {"connecting", u"Connecting to server...", u"正在连接服务器…"},
    {"insufficient_available_balance", u"Insufficient available balance", u"可用余额不足"},
    {"exceed_the_limit", u"Exceed the limit (24,000,000 bytes)", u"超过限制(24000000字节)"},
    {"change_group", u"Change group", u"切换分组"},
    {"current_group", u"Current Group", u"当前分组"},
    {"unlock_backup_delete", u"Switch to protection group to unlock backup", u"切换到保护分组后才能备份"},
    {"changed_to_group", u"Changed to group", u"已切换到分组"},
    {"no_contacts_in_group", u"No contacts in Group %1", u"分组 %1 中没有联系人"},
    {"no_contacts_match", u"No contact matches \u201C%1\u201D", u"没有与\u201C%1\u201D匹配的联系人"},
    {"account_hint", u"Base58 Address (48 chars)", u"Base58 地址（48 个字符）"},
    {"remark_hint", u"Optional remark", u"备注（可选）"},
    {"changed_to_group_title",
     u"Please enter any number to switch to the corresponding group. If blank, it corresponds to "
     u"default 0.",
     u"请输入任意数字，切换到对应的分组。留空则为默认分组 0。"},
    {"set_backup_passcode_prompt",
     u"Please enter any number and keep in mind that your private key can only be backed up after "
     u"switching to the group represented by this number.",
     u"请输入任意数字并牢记它：只有切换到这个数字对应的分组后，才能备份你的私钥。"},
    {"waiting_for_public_key", u"Wait a moment, the public key has not yet been obtained.",
     u"请稍候，尚未获取到对方的公钥。"},
    {"select_notify_icon", u"Select notify icon", u"选择通知图标"},
    {"contact_option", u"Option", u"选项"},
    {"notify_icon", u"Notify Icon", u"通知图标"},
    {"notify_importance", u"Importance", u"重要程度"},
    {"importance_low", u"Low: No sound no icon", u"低：无声音、无图标"},
    {"importance_medium", u"Medium: No sound", u"中：无声音"},
    {"importance_high", u"High: Make sound", u"高：有提示音"},
    {"importance_urgent", u"Urgent: Make sound and popup", u"紧急：有提示音并弹窗"},
    {"about", u"About", u"关于"},
    {"privatekey", u"Private Key", u"私钥"},
    {"help_account",
     u"1. You do not have an account yet, you can choose to create a new account, and a random "
     u"account will be created.\n\n"
     u"2. After creating an account, please enter a number to protect the account and prevent "
     u"others from operating the phone to steal the account.\n\n"
     u"3. Press the back button, there will be a \"MYSELF\" contact in the contact list.\n\n"
     u"4. Click to enter the \"MYSELF\" chat interface, and click \"Share Account\" in the menu to "
     u"send your account to others.\n\n"
     u"5. After someone adds your account, they can chat with you privately.",
     u"1. 你还没有账户，可以选择创建新账户，系统会为你随机生成一个账户。\n\n"
     u"2. 创建账户后，请输入一个数字来保护账户，防止别人趁机操作你的设备盗取账户。\n\n"
     u"3. 按返回键后，联系人列表中会出现一个“我自己”联系人。\n\n"
     u"4. 点击进入“我自己”的聊天界面，在菜单中点击“分享账户”，即可把你的账户发给别人。\n\n"
     u"5. 别人添加你的账户后，就可以和你私密聊天了。"},
    {"congratulations_account",
     u"Congratulations, your account was successfully created!\nYou can return to the main "
     u"interface to add contacts for encrypted chat!",
     u"恭喜，你的账户已创建成功！\n现在可以返回主界面添加联系人，开始加密聊天了！"},
    {"share_google_play", u"Share Google Market Link", u"分享 Google 应用市场链接"},
    {"share_website", u"Share Website", u"分享网站"},
    {"choose_contact", u"Choose a contact", u"选择联系人"},
    {"no_application_can_open_this_file", u"No application can open this file", u"没有可以打开此文件的应用"},
    {"download", u"Download", u"下载"},
    {"to_google_play", u"Goto Google Play", u"前往 Google Play"},
    {"notify_sound", u"Notify Sound", u"通知声音"},
    {"notify_text", u"Notify Text", u"通知文字"},
    {"attach_file", u"Attach File", u"添加附件"},
    {"copy_address", u"Copy Address", u"复制地址"},
    {"address_copied", u"Address copied to clipboard", u"地址已复制到剪贴板"},
    {"copied_to_clipboard", u"Copied to clipboard", u"已复制到剪贴板"},
    {"search_contacts", u"Search contacts...", u"搜索联系人…"},
    {"clear_search", u"Clear search", u"清除搜索"},
    {"all_groups", u"All Groups", u"所有分组"},
    {"status_connected", u"Connected", u"已连接"},
    {"status_connecting", u"Connecting...", u"正在连接…"},
    {"status_disconnected", u"Disconnected", u"已断开"},
    // The connection in words, beside the status dot of the main header and on the chat page.
    {"connection_connecting", u"Connecting\u2026", u"正在连接\u2026"},
    {"connection_retrying", u"Disconnected \u2014 retrying", u"已断开 \u2014 正在重试"},
    {"connection_catching_up", u"Catching up: %1 floors left", u"正在同步：还剩 %1 个区块"},
    {"connection_account_needed", u"No account yet: create or restore one on the Account tab to connect",
     u"还没有账户：请在账户页创建或恢复账户后再连接"},
    {"offline_bar", u"Not connected: messages are sent once connected", u"未连接：连接后消息会自动发出"},
    // Connections through a proxy (%1 is the proxy's host:port), in the header beside the dot.
    {"connection_via_proxy", u"Through the proxy %1", u"经由代理 %1"},
    {"connection_connecting_proxy", u"Connecting through the proxy %1\u2026", u"正在经由代理 %1 连接\u2026"},
    {"proxy_unreachable", u"Cannot reach the proxy %1", u"无法连接代理 %1"},
    {"proxy_refused", u"The proxy %1 refused the connection", u"代理 %1 拒绝了连接"},
    {"proxy_server_unreachable", u"The proxy %1 cannot reach the server", u"代理 %1 无法连接到服务器"},
    {"proxy_password_unreadable", u"The proxy password cannot be read: enter it again under Connection",
     u"无法读取代理密码：请在\u201c连接\u201d中重新输入"},
    // The account tab's Connection setting and its dialog.
    {"connection_setting", u"Connection", u"连接"},
    {"connection_direct", u"Direct", u"直接连接"},
    {"connection_socks5", u"SOCKS5 proxy", u"SOCKS5 代理"},
    {"connection_socks5_at", u"SOCKS5 proxy %1", u"SOCKS5 代理 %1"},
    {"connection_local_tor", u"Local Tor (127.0.0.1:9050)", u"本机 Tor (127.0.0.1:9050)"},
    {"connection_setting_hint",
     u"Through a proxy, server names are resolved by the proxy and Ostrel never connects directly, "
     u"not even when the proxy is down.",
     u"使用代理时，服务器名称由代理解析；即使代理不可用，Ostrel 也绝不会直接连接。"},
    {"proxy_host", u"Proxy host", u"代理主机"},
    {"proxy_port", u"Port", u"端口"},
    {"proxy_user", u"User name (optional)", u"用户名（可选）"},
    {"proxy_password", u"Password (optional)", u"密码（可选）"},
    {"proxy_host_invalid", u"Enter the proxy's host name or address", u"请输入代理的主机名或地址"},
    {"proxy_port_invalid", u"The port is a number from 1 to 65535", u"端口须为 1 到 65535 之间的数字"},
    {"proxy_credentials_too_long", u"The user name and the password may have at most 255 bytes each",
     u"用户名和密码各不能超过 255 字节"},
    {"proxy_user_needed", u"A password needs a user name", u"填写密码时也需要填写用户名"},
    {"proxy_password_needs_account", u"The password can be stored once an account exists", u"创建账户后才能保存密码"},
    {"connection_save_failed", u"The setting could not be saved", u"无法保存设置"},
    // A full disk is said as such, in the header and on the chat page, never as a connection problem.
    {"storage_full", u"The disk is full: Ostrel cannot store new floors", u"磁盘已满：Ostrel 无法保存新的区块"},
    // The dialog shown when the database file cannot be trusted (%1 is the file's path).
    {"storage_damaged_title", u"The database is damaged", u"数据库已损坏"},
    {"storage_damaged_text",
     u"The database file %1 is damaged. Ostrel has stopped writing to it.\n\n"
     u"Start again: the damaged file is kept beside it as a copy, a new database is made, the contacts "
     u"that can still be read (names, remarks, groups, icons, what you have read) are carried over, and "
     u"the ledger is loaded again from the network.\n\nQuit: Ostrel ends and leaves the file as it is.",
     u"数据库文件 %1 已损坏。Ostrel 已停止向其中写入。\n\n"
     u"重新开始：损坏的文件会作为副本保留在原处，新建一个数据库，仍可读取的联系人（名称、备注、分组、图标、已读位置）会被带过去，"
     u"账本会从网络重新加载。\n\n退出：Ostrel 结束运行，文件保持原样。"},
    {"storage_schema_title", u"The database has an unknown layout", u"数据库格式未知"},
    {"storage_older_schema_text",
     u"The database file %1 carries layout number %2, which this version of Ostrel cannot read. Nothing has "
     u"been written to it.\n\nStart again: the file is kept beside it as a copy, a new database is made, the "
     u"contacts that can be read are carried over, and the ledger is loaded again from the network.\n\n"
     u"Quit: Ostrel ends and leaves the file as it is.",
     u"数据库文件 %1 的格式编号为 %2，此版本的 Ostrel 无法读取。尚未向其中写入任何内容。\n\n"
     u"重新开始：该文件会作为副本保留在原处，新建一个数据库，可读取的联系人会被带过去，账本会从网络重新加载。\n\n"
     u"退出：Ostrel 结束运行，文件保持原样。"},
    {"storage_newer_schema_text",
     u"The database file %1 was written by a newer version of Ostrel (layout number %2). This version cannot "
     u"use it and has written nothing to it. Please use the newer version of Ostrel.",
     u"数据库文件 %1 由更新版本的 Ostrel 写入（格式编号 %2）。此版本无法使用它，也未向其中写入任何内容。请使用更新版本的 Ostrel。"},
    {"storage_start_again", u"Keep a copy and start again", u"保留副本并重新开始"},
    {"storage_quit", u"Quit and leave the file", u"退出并保留文件"},
    {"storage_rebuilding", u"Copying the file and starting again…", u"正在复制文件并重新开始…"},
    {"storage_rebuild_failed", u"Starting again failed, nothing was replaced: ", u"重新开始失败，未替换任何内容："},
    {"storage_rebuilt", u"A new database was started; the old file is kept as %1", u"已新建数据库；旧文件保留为 %1"},
    {"qr_code", u"QR Code", u"二维码"},
    {"language", u"Language", u"语言"},
    {"theme_mode", u"Theme", u"主题"},
    {"theme_light", u"Light", u"浅色"},
    {"theme_dark", u"Dark", u"深色"},
    {"theme_system", u"System", u"跟随系统"},
    {"backup_copied", u"Encrypted backup string copied to clipboard", u"加密的备份字符串已复制到剪贴板"},
    {"copy_and_close", u"Copy & Close", u"复制并关闭"},
    {"version", u"Version", u"版本"},
    {"build_date", u"Build Date", u"构建日期"},
    {"chat_back", u"Back", u"返回"},
    {"chat_menu", u"More", u"更多"},
    {"search_chat", u"Search in chat", u"在聊天中搜索"},
    {"search_placeholder", u"Search texts and files", u"搜索消息和文件"},
    {"search_position", u"%1 of %2", u"第 %1 个，共 %2 个"},
    {"search_no_results", u"No results", u"无结果"},
    {"search_progress", u"Searching… %1 %", u"正在搜索… %1 %"},
    {"search_older", u"Older match", u"较早的结果"},
    {"search_newer", u"Newer match", u"较新的结果"},
    {"search_stop", u"Stop searching", u"停止搜索"},
    {"search_close", u"Close search", u"关闭搜索"},
    {"search_all_placeholder", u"Search contacts and messages", u"搜索联系人和消息"},
    {"search_all_messages", u"Messages", u"消息"},
    {"search_all_indexing", u"%1 of %2 messages searched", u"已搜索 %1 条消息，共 %2 条"},
    {"search_all_running", u"Searching…", u"正在搜索…"},
    {"search_all_none", u"No messages found", u"未找到消息"},
    {"search_all_locked", u"Unlock your keyring to search messages", u"请解锁密钥环以搜索消息"},
    {"search_all_matches", u"%1 matches", u"%1 条结果"},
    {"search_all_one_match", u"1 match", u"1 条结果"},
    {"search_all_results", u"Messages found", u"找到的消息"},
    {"attachment_save_as", u"Save as…", u"另存为…"},
    {"attachment_open", u"Open", u"打开"},
    {"attachment_share", u"Share", u"分享"},
    {"attachment_close", u"Close", u"关闭"},
    {"attachment_dangerous",
     u"This file can run as a program, so it is not opened from here. Save it only if you trust the sender.",
     u"此文件可以作为程序运行，因此不能在这里直接打开。只有在信任发送者时才保存它。"},
    {"attachment_saved", u"Saved to ", u"已保存到 "},
    {"attachment_unreadable", u"Could not read the file: ", u"无法读取文件："},
    {"attachment_too_big", u"File size exceeds limit (24MB)", u"文件大小超过限制(24MB)"},
    {"attachment_open_failed", u"Could not open file: ", u"无法打开文件："},
    {"attachment_open_error", u"Error opening file: ", u"打开文件出错："},
    {"attachment_drop", u"Drop the file to attach it", u"松开鼠标即可添加附件"},
    {"attachment_preview_picture", u"Send this picture?", u"发送这张图片？"},
    {"attachment_preview_file", u"Send this file?", u"发送这个文件？"},
    {"attachment_preview_cost", u"Cost: %1", u"费用：%1"},
    {"attachment_save_failed", u"Could not save the file: ", u"无法保存文件："},
    // Failures of an action, shown as a notice followed by what went wrong.
    {"failure_store_group", u"Could not store the current group: ", u"无法保存当前分组："},
    {"failure_store_backup_group", u"Could not store the protection group: ", u"无法保存保护分组："},
    {"failure_apply_language", u"Could not apply the language: ", u"无法应用语言设置："},
    {"failure_store_theme", u"Could not store the theme: ", u"无法保存主题："},
    {"failure_setup_account", u"Could not set up the account: ", u"无法设置账户："},
    {"failure_seal_storage", u"Could not seal the stored messages and drafts: ", u"无法加密已存储的消息和草稿："},
    {"failure_empty_database", u"Could not empty the database: ", u"无法清空数据库："},
    {"failure_store_groups", u"Could not store the groups: ", u"无法保存分组："},
    {"failure_store_backup_made", u"Could not note that a backup was made: ", u"无法记录已做备份："},
    {"failure_delete_account", u"Could not delete the account: ", u"无法删除账户："},
    {"failure_store_notifications", u"Could not store the notification setting: ", u"无法保存通知设置："},
    {"failure_store_setting", u"Could not store a setting: ", u"无法保存设置："},
    {"failure_load_contacts", u"Could not load the contacts: ", u"无法加载联系人："},
    {"failure_load_messages", u"Could not load the messages: ", u"无法加载消息："},
    {"failure_mark_read", u"Could not mark the chat as read: ", u"无法将聊天标记为已读："},
    {"failure_read_contact", u"Could not read the contact: ", u"无法读取联系人："},
    {"failure_store_contact", u"Could not store the contact: ", u"无法保存联系人："},
    {"failure_load_draft", u"Could not read the unsent text: ", u"无法读取未发送的文字："},
    {"failure_store_draft", u"Could not keep the unsent text: ", u"无法保存未发送的文字："},
    // The conversation's day headers, its line above the first unread message, its button to the
    // newest message, a message's actions and the question before a link is opened.
    {"chat_today", u"Today", u"今天"},
    {"chat_yesterday", u"Yesterday", u"昨天"},
    {"chat_new_messages", u"New messages", u"新消息"},
    {"chat_jump_newest", u"Jump to the newest message", u"跳到最新消息"},
    // A message as a screen reader reads it (sender, time, content) and the announcement of a
    // message arriving.
    {"message_read_received", u"From %1, %2: %3", u"来自 %1，%2：%3"},
    {"message_read_sent", u"You, %1: %2", u"我，%1：%2"},
    {"message_arrived_from", u"New message from %1", u"来自 %1 的新消息"},
    {"message_actions", u"Message actions", u"消息操作"},
    {"message_copy", u"Copy text", u"复制文字"},
    {"link_dialog_title", u"Open this link?", u"打开此链接？"},
    {"link_dialog_address", u"Full address", u"完整地址"},
    {"link_dialog_site", u"Site", u"网站"},
    {"link_dialog_note", u"It opens in your web browser. Open it only if this is the address you expect.",
     u"它将在您的网页浏览器中打开。仅当这是您预期的地址时才打开。"},
    {"link_open", u"Open in browser", u"在浏览器中打开"},
    {"link_open_failed", u"No web browser could open the link", u"没有网页浏览器能打开此链接"},
    {"zoom_out", u"Zoom out", u"缩小"},
    {"zoom_fit", u"Fit", u"适应窗口"},
    {"zoom_in", u"Zoom in", u"放大"},
    {"file_dialog_unavailable", u"The file dialog could not be opened", u"无法打开文件对话框"},
    {"send_busy", u"Another message is still being sent", u"另一条消息仍在发送中"},
    // Where a send the user typed stands, under its bubble.
    {"delivery_waiting_funds", u"waiting for funds", u"等待资金"},
    {"delivery_waiting_connection", u"waiting for the connection", u"等待连接"},
    {"delivery_catching_up", u"catching up", u"正在同步"},
    {"delivery_sending", u"sending", u"发送中"},
    {"delivery_accepted", u"accepted", u"已被服务器接受"},
    {"delivery_on_ledger", u"on the ledger", u"已上账"},
    {"delivery_confirmed", u"confirmed", u"已确认"},
    {"delivery_not_delivered", u"not delivered", u"未送达"},
    {"delivery_refused", u"refused by the server", u"被服务器拒绝"},
    {"delivery_invalid", u"the server did not take it as a valid transaction", u"服务器不认为它是有效交易"},
    {"delivery_spent_elsewhere", u"its money was spent by another transaction", u"其资金已被另一笔交易花费"},
    {"delivery_timed_out", u"it did not come back in time", u"未能按时返回"},
    {"delivery_settling", u"waiting for the change of the previous message to settle (floors to go: %1)",
     u"等待上一条消息的找零确认（还需 %1 层）"},
    {"delivery_retry", u"Retry", u"重试"},
    {"delivery_discard", u"Discard", u"丢弃"},
    {"pay_unavailable_offline", u"Paying needs the connection", u"支付需要连接"},
    {"pay_unavailable_catching_up", u"Paying waits until catching up is done", u"同步完成后才能支付"},
    {"payment_refused", u"A payment was refused by the server and not made; its money is available again: ",
     u"一笔付款被服务器拒绝，未完成；款项已可再次使用："},
    {"payment_invalid", u"A payment was not accepted by the server and not made; its money is available again: ",
     u"一笔付款未被服务器接受，未完成；款项已可再次使用："},
    {"payment_spent_elsewhere", u"A payment was not made: its money was spent by another transaction: ",
     u"一笔付款未完成：其资金已被另一笔交易花费："},
    {"payment_timed_out", u"A payment did not reach the ledger and was not made; its money is available again: ",
     u"一笔付款未上账，未完成；款项已可再次使用："},
    // Account and wallet tabs.
    {"error_creating_account", u"Error creating account: ", u"创建账户出错："},
    {"restore_failed", u"Failed to restore account. Check string and password.",
     u"恢复账户失败，请检查备份字符串和密码。"},
    {"restore_not_stored", u"The restored account could not be stored: ", u"恢复的账户无法保存："},
    {"backup_export_failed", u"Backup export failed", u"备份导出失败"},
    {"restore_not_set_up", u"The account was restored but could not be set up", u"账户已恢复，但无法完成设置"},
    {"restore_too_long", u"This text is longer than any backup string", u"该文本比任何备份字符串都长"},
    {"rsa_key_bytes", u" bytes (RSA 4096-bit)", u" 字节（RSA 4096 位）"},
    {"create_time", u"Create Time: ", u"创建时间："},
    {"account_qr_code", u"Account QR Code", u"账户二维码"},
    {"close", u"Close", u"关闭"},
    {"save_png", u"Save as PNG", u"保存为 PNG"},
    {"qr_saved", u"QR code saved", u"二维码已保存"},
    {"qr_save_failed", u"Could not save the QR code", u"无法保存二维码"},
    {"delete_account_confirm", u"Are you sure you want to delete this account and all local messages?",
     u"确定要删除此账户以及本机的所有消息吗？"},
    {"delete_payable_balance", u"Payable balance: $%1", u"可支付余额：$%1"},
    {"delete_pending_balance", u"Pending: $%1", u"待确认：$%1"},
    {"delete_backup_made", u"A backup of this account was made.", u"此账户已做过备份。"},
    {"delete_no_backup",
     u"No backup was made since this account was created or restored. Without one, the account and its money cannot be brought back.",
     u"自创建或恢复此账户以来尚未备份。没有备份，账户及其中的钱将无法找回。"},
    {"delete_backup_first", u"Back up first", u"先备份"},
    {"delete_money_lost", u"I understand this money is lost without a backup", u"我明白没有备份，这笔钱将永久丢失"},
    {"key_not_protected", u"Your private key is stored on this computer without the protection of the system keyring.",
     u"你的私钥保存在这台电脑上，未受系统密钥环保护。"},
    {"stored_key_unreadable",
     u"An account key is stored here but cannot be opened (the system keyring may be locked or "
     u"missing). Restore your account from its backup string, or replace it with a new account.",
     u"这里保存着一个账户私钥，但无法打开（系统密钥环可能已锁定或不可用）。请用备份字符串恢复账户，"
     u"或用新账户替换它。"},
    // A stored key whose keyring is locked or silent: the account is there, waiting to be opened.
    {"keyring_locked", u"Unlock your keyring to open your account", u"请解锁密钥环以打开你的账户"},
    {"keyring_locked_detail",
     u"Your account is stored on this computer, sealed by the system keyring, which is locked. "
     u"Unlock it in the keyring's prompt, or press Retry to show the prompt again.",
     u"你的账户保存在这台电脑上，由系统密钥环加密保护，而密钥环目前已锁定。"
     u"请在密钥环的提示窗口中解锁，或按“重试”再次显示提示窗口。"},
    {"keyring_no_answer", u"The system keyring does not answer: your account cannot be opened yet",
     u"系统密钥环没有响应：暂时无法打开你的账户"},
    {"keyring_no_answer_detail",
     u"Your account is stored on this computer, sealed by the system keyring, which does not answer. "
     u"Press Retry once the keyring runs.",
     u"你的账户保存在这台电脑上，由系统密钥环加密保护，但密钥环没有响应。请在密钥环运行后按“重试”。"},
    {"keyring_unlock_waiting", u"Waiting for the keyring to be unlocked\u2026", u"正在等待解锁密钥环\u2026"},
    {"keyring_retry", u"Retry", u"重试"},
    {"keyring_refuses_replace",
     u"Your account is stored here and only waits for the keyring: unlock the keyring instead of "
     u"creating or restoring another account.",
     u"你的账户保存在这里，只是在等待密钥环：请解锁密钥环，而不是创建或恢复另一个账户。"},
    {"replace_key_confirm",
     u"Replace the stored key that cannot be opened with a new account? Without its backup string "
     u"the old account is lost for good.",
     u"要用新账户替换这个无法打开的私钥吗？如果没有它的备份字符串，旧账户将永久丢失。"},
    {"replace", u"Replace", u"替换"},
    {"floor", u"Floor", u"区块"},
    {"utxo_records", u"UTXO Records", u"UTXO 记录"},
    {"no_transactions", u"No transactions yet", u"暂无交易记录"},
    {"from", u"From: ", u"来自："},
    {"to", u"To: ", u"发给："},
    // A wallet record the server reported before any floor holds it.
    {"record_pending", u"Pending", u"待确认"},
    // Desktop integration: tray, notifications, update banner.
    {"show_window", u"Show window", u"显示窗口"},
    {"quit", u"Quit", u"退出"},
    {"unread_messages", u"Unread messages: %1", u"未读消息：%1"},
    {"still_running_in_tray",
     u"Ostrel keeps running in the tray and tells you about new messages. Choose Quit in its menu to "
     u"end it.",
     u"Ostrel 会在托盘中继续运行并提醒新消息。要退出，请在托盘菜单中选择“退出”。"},
    {"notifications_setting", u"Message notifications", u"消息通知"},
    {"notifications_setting_hint", u"Show a desktop notification when a message arrives", u"收到消息时显示桌面通知"},
    {"dismiss", u"Dismiss", u"忽略"},
    // The window shown when the program cannot start.
    {"startup_failed", u"Ostrel could not start.", u"Ostrel 无法启动。"},
    {"startup_database_file", u"Database file: %1", u"数据库文件：%1"},
    {"startup_preferences", u"Preferences: %1", u"偏好设置：%1"},
};

using Column = QHash<QString, QString>;

// The searchable form of the rows. Both hashes and the list are filled from the same pass over the
// rows, so a key found in one column is also in the other and in the list. A further language
// needs a member here and in the row type, an insert in the builder, a branch in the column choice
// and its code in the language list; missing one of the last two leaves its texts unreachable or
// unlisted.
struct Table
{
    // Serves twice: as the column for "en", and as the fallback when the language is unknown or
    // the chosen column lacks a key.
    Column en;
    Column zh;
    // Kept beside the hashes because a QHash gives its keys in no dependable order. This list
    // keeps the order of the rows, so it begins with "app_name", followed by "action_account".
    QStringList keys;
};

// Gives access to the one table of the process, building it on the first call. The reference, and
// pointers to the columns inside it, stay valid until static objects are destroyed at program end,
// so callers may hold them without copying. Being const, the table cannot be altered through them,
// which is what lets several threads look up texts without a lock.
const Table& table()
{
    // A static local is initialized once, when control first reaches it, and C++ makes other
    // threads arriving meanwhile wait until that is finished. This also avoids dependence on the
    // order in which static objects of different source files are constructed: a text asked for
    // during static initialization still finds a complete table. The lambda must not call table()
    // itself, since re-entering the initialization of the same static is undefined behaviour.
    static const Table t = [] {
        // Filled as an ordinary, changeable object, because the static it becomes is const from
        // the moment it exists. No caller can see it half filled.
        Table built;
        // Walks the rows from top to bottom, which gives the key list its order. Should a key
        // stand in two rows, the later row's texts would replace the earlier ones in both hashes,
        // while the list would name the key twice.
        for (const Entry& e : kEntries) {
            // Latin-1 maps each byte to one character, which is exact for ASCII keys. A key with
            // characters beyond ASCII, stored as UTF-8, would become several wrong characters and
            // not be found by its proper spelling. The string is made once per row, and the list
            // and both hashes then share its data through QString's reference counting.
            const QString key = QString::fromLatin1(e.key);
            built.keys.append(key);
            // Without a length argument, fromUtf16 reads up to the terminating zero unit, so a \0
            // inside a text would cut it off there. The characters are copied into memory the
            // QString owns, so each lookup afterwards hands out that string rather than converting
            // the literal again.
            built.en.insert(key, QString::fromUtf16(e.en));
            // Inserted without checking that the row has a Chinese text. A row lacking one would
            // still count as present in this column, so the lookup would return that empty entry
            // instead of going on to the English text. Each row therefore has to carry both
            // languages.
            built.zh.insert(key, QString::fromUtf16(e.zh));
        }
        // Handing the local over does not duplicate the texts: it is moved or constructed in
        // place, and Qt's containers hold their contents behind a pointer.
        return built;
    }();
    // After the first call this is all that happens besides a check that the static is ready, so
    // calling table() several times within one lookup costs little.
    return t;
}

// Maps a language code to its column, or to null when there is none. The null is passed on rather
// than replaced by English here, because the two callers treat it differently: the text lookup
// goes on with English, and the membership test answers no. The pointer leads into the static
// table, so the caller neither deletes it nor has to fear that it expires during the lookup.
const Column* column(const QString& language)
{
    // The whole code is compared, with case. "en" matches, but "EN" and "en_US" do not; they take
    // the null path, and the text lookup then arrives at this same column by its fallback.
    if (language == QLatin1String("en"))
        return &table().en;
    // Only the bare code selects Chinese. A locale name such as "zh_CN" is not shortened to its
    // language part, so passing one would show English texts. The caller has to reduce it to "zh"
    // first.
    if (language == QLatin1String("zh"))
        return &table().zh;
    // Reached for an empty code as well as for an unknown one. In either case the table has not
    // been touched, so asking about an unsupported language does not by itself build it.
    return nullptr;
}

} // namespace

// Looks in the requested language, then in English, and finally gives back the key. For example,
// "cancel" with "zh" gives 取消, "cancel" with "fr" gives "Cancel", and "no_such_key" with either
// gives "no_such_key". A result is thus no proof that a translation exists; contains() answers
// that question. The text is returned as stored, with its line breaks, closing spaces and
// placeholders.
QString AppStrings::get(const QString& key, const QString& language)
{
    // A pointer rather than a reference, since it may be null and may be redirected to another
    // column below.
    const Column* col = column(language);
    // Must come before the first search, which follows the pointer without testing it. With "fr",
    // the column is null here and becomes the English one, so from this point on the language can
    // no longer cause a failure.
    if (!col)
        col = &table().en;
    // Searching with constFind tells a missing key from a key whose text is empty, which
    // QHash::value() with its default result would not. It also finds and reads the entry in one
    // search, where contains() followed by a read would need two. Dereferencing is allowed only
    // after the comparison with constEnd(). The returned QString shares the stored characters, and
    // a caller that changes its copy detaches it without affecting the table.
    if (const auto it = col->constFind(key); it != col->constEnd())
        return *it;
    // English is tried before the bare key, so that a column without the key would still give the
    // user words to read. The order matters: returning the key first would show an identifier
    // where a sentence exists.
    if (const auto it = table().en.constFind(key); it != table().en.constEnd())
        return *it;
    // The last resort is the identifier itself, so a misspelt key appears on screen as typed
    // instead of leaving a blank label. It contains no placeholders unless the caller's key did,
    // so values meant for %1 have nowhere to go in it. An empty key matches no row and comes back
    // empty.
    return key;
}

// Tells whether a key has an entry in exactly this language, with no fallback. The answer can
// therefore be false where get() still returns a proper text: for "cancel" with "fr" this is
// false, while get() gives "Cancel". A true result concerns the entry's presence, not whether its
// text has any characters.
bool AppStrings::contains(const QString& key, const QString& language)
{
    // Unlike in get(), a null column is kept, because replacing it with the English one would
    // report languages as supported that have no column.
    const Column* col = column(language);
    // The pointer is tested first, and && skips the search when it is null. An unsupported
    // language thus gives false for each key, instead of dereferencing a null pointer.
    return col && col->contains(key);
}

// Returns the keys in row order, building the table if no lookup has done so yet. The list comes
// back by value and shares its data with the table until someone changes it, so a caller may sort
// or filter its own copy without disturbing the order others receive.
QStringList AppStrings::keys() { return table().keys; }

// Lists the codes that select a column, English first, and must agree with the comparisons in
// column(), since nothing ties the two together. A code added here alone would look supported, yet
// get() would answer it in English and contains() would be false for each key. The list is made
// anew on each call and does not need the table.
QStringList AppStrings::languages() { return {QStringLiteral("en"), QStringLiteral("zh")}; }
