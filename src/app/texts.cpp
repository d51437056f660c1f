// The two instances of the text table. Entry N of one is the translation of entry N of
// the other; entries that named Windows are worded for this system in both languages.
#include "app/texts.h"

namespace tavro::app {

namespace {

// Position is the sole link between a text and its use, so the trailing numbers must match the
// real order, and an insertion or removal has to be made at the same place in both tables.
// Neighbouring literals without a comma join into one entry, as the two source lines of entry 116
// do. Equal English texts are not spare copies: "View only" stands at 138, 246 and 281 because the
// Turkish differs there ("Sadece izliyorsun", "Sadece bak", "Sadece bakıyor"). Merging them would
// lose that difference and shift the entries that follow.
constexpr Texts kEnglish{{
    "Allow",                                                                                // 0
    "Change",                                                                               // 1
    "Check for updates",                                                                    // 2
    "Close",                                                                                // 3
    "Close session",                                                                        // 4
    "Download",                                                                             // 5
    "Download & Install",                                                                   // 6
    "Dismiss",                                                                              // 7
    "Later",                                                                                // 8
    "Open",                                                                                 // 9
    "Open in browser",                                                                      // 10
    "Open log folder",                                                                      // 11
    "Reach out",                                                                            // 12
    "Reach again",                                                                          // 13
    "Refresh",                                                                              // 14
    "Reject",                                                                               // 15
    "Restart",                                                                              // 16
    "Restart service",                                                                      // 17
    "Pull back",                                                                            // 18
    "Pull the arm back",                                                                    // 19
    "Retry",                                                                                // 20
    "Send",                                                                                 // 21
    "Skip this version",                                                                    // 22
    "Try now",                                                                              // 23
    "View",                                                                                 // 24
    "d ago",                                                                                // 25
    "h ago",                                                                                // 26
    "min ago",                                                                              // 27
    "just now",                                                                             // 28
    "yesterday",                                                                            // 29
    "Open a session first to chat.",                                                        // 30
    "Inked (encrypted)",                                                                    // 31
    "Write a message…",                                                                     // 32
    "Session started",                                                                      // 33
    "is typing…",                                                                           // 34
    "Date",                                                                                 // 35
    "Name",                                                                                 // 36
    "ID",                                                                                   // 37
    "Name",                                                                                 // 38
    "Last seen",                                                                            // 39
    "Size",                                                                                 // 40
    "— the session will close.",                                                            // 41
    "Pull the arm back?",                                                                   // 42
    "Once downloaded, the app will close and restart. Continue?",                           // 43
    "Size:",                                                                                // 44
    "Download and install update",                                                          // 45
    "Version:",                                                                             // 46
    "The background service will restart; open sessions may drop briefly.",                 // 47
    "Restart the service?",                                                                 // 48
    "Ink: end-to-end encrypted",                                                            // 49
    "Latency:",                                                                             // 50
    "Fallback route:",                                                                      // 51
    "Route: direct (P2P)",                                                                  // 52
    "Reaching out…",                                                                        // 53
    "Let them control (the arm is theirs)",                                                 // 54
    "If you don't answer, the arm is pulled back in",                                       // 55
    "s",                                                                                    // 56
    "Allow file exchange",                                                                  // 57
    "Reject if someone you don't know phoned you and asked for this.",                      // 58
    "An arm is reaching out",                                                               // 59
    "View only (eyes open, arms tied)",                                                     // 60
    "wants to connect to this computer.",                                                   // 61
    "This name is set by the other side and isn't verified.",                               // 62
    "What may they do?",                                                                    // 63
    "Developer",                                                                            // 64
    "The arm didn't reach",                                                                 // 65
    "connecting",                                                                           // 66
    "Shows ms/frame, fps and the repaint cause at the top of the screen.",                  // 67
    "Debug: show FPS",                                                                      // 68
    "idle (input/animation)",                                                               // 69
    "good",                                                                                 // 70
    "Grip:",                                                                                // 71
    "fair",                                                                                 // 72
    "slipping",                                                                             // 73
    "tight",                                                                                // 74
    "weak",                                                                                 // 75
    "In-session messaging",                                                                 // 76
    "Your ID and the computer you connect to",                                              // 77
    "arms in use",                                                                          // 78
    "Appearance, security and connection",                                                  // 79
    "Switch to day theme",                                                                  // 80
    "Switch to night theme",                                                                // 81
    "Arm-to-arm file transfer",                                                             // 82
    "Connect to someone",                                                                   // 83
    "Copy the ID",                                                                          // 84
    "The connection is end-to-end encrypted; servers cannot see the content.",              // 85
    "One-time password",                                                                    // 86
    "Your arm",                                                                             // 87
    "The ID must be 9 digits",                                                              // 88
    "The ID is shown in Tavro on the other side.",                                          // 89
    "The other computer's ID",                                                              // 90
    "Permanent access",                                                                     // 91
    "Allow reaching this PC while you're away",                                             // 92
    "Hide password",                                                                        // 93
    "Show password",                                                                        // 94
    "No connections yet. Reach out first.",                                                 // 95
    "Recent connections",                                                                   // 96
    "This computer",                                                                        // 97
    "Tip from Tulpo",                                                                       // 98
    "Your ID",                                                                              // 99
    "arms in use",                                                                          // 100
    "wants to reach out",                                                                   // 101
    "arm lost",                                                                             // 102
    "suction slipping… regripping",                                                         // 103
    "grip tight",                                                                           // 104
    "view only",                                                                            // 105
    "Tulpo: Out of ink, that's all I've got!",                                              // 106
    "Language",                                                                             // 107
    "Appearance",                                                                           // 108
    "attempt",                                                                              // 109
    "— the connection was lost.",                                                           // 110
    "Reason: the other side dropped off the network (15 s timeout)",                        // 111
    "Tulpo let go",                                                                         // 112
    "connection lost. Trying to regrip…",                                                   // 113
    "—",                                                                                    // 114
    "Note: a software OpenGL renderer (llvmpipe) is in use instead of the graphics card.",  // 115
    "Connections go through a relay server and are end-to-end encrypted. File transfer and "
    "permanent access are not available yet.",                                        // 116
    "Collapse",                                                                       // 117
    "Expand",                                                                         // 118
    "Day theme",                                                                      // 119
    "Night theme",                                                                    // 120
    "Chat",                                                                           // 121
    "Home",                                                                           // 122
    "Sessions",                                                                       // 123
    "Settings",                                                                       // 124
    "Files",                                                                          // 125
    "Eyes opening",                                                                   // 126
    "Suction gripped",                                                                // 127
    "Reaching out",                                                                   // 128
    "The arm is yours",                                                               // 129
    "Turns off transition and motion effects (recommended on slow graphics cards).",  // 130
    "Reduce animations",                                                              // 131
    "Interface scale",                                                                // 132
    "you have control",                                                               // 133
    "No open sessions. Reach out from the home screen.",                              // 134
    "Inked (encrypted)",                                                              // 135
    "Go to home",                                                                     // 136
    "All",                                                                            // 137
    "View only",                                                                      // 138
    "view only",                                                                      // 139
    "Two-step verification",                                                          // 140
    "Ask for a second confirmation when allowing a connection.",                      // 141
    "Advanced",                                                                       // 142
    "Allowed IDs",                                                                    // 143
    "The list is empty.",                                                             // 144
    "Remove from list",                                                               // 145
    "Ask me on every connection",                                                     // 146
    "A consent window appears for every incoming request.",                           // 147
    "Start when I sign in",                                                           // 148
    "Tavro is ready in the background when you sign in.",                             // 149
    "Connection",                                                                     // 150
    "Try a direct connection first",                                                  // 151
    "If P2P fails, the relay server takes over.",                                     // 152
    "General",                                                                        // 153
    "Log level",                                                                      // 154
    "Known IDs only",                                                                 // 155
    "IDs outside the allowed list are rejected.",                                     // 156
    "Permanent password",                                                             // 157
    "Used while permanent access is on.",                                             // 158
    "Quality",                                                                        // 159
    "Relay server",                                                                   // 160
    "You can also run your own.",                                                     // 161
    "Security",                                                                       // 162
    "Tulpo's tips",                                                                   // 163
    "Show the rotating tips on the home screen.",                                     // 164
    "Minimise to tray on close",                                                      // 165
    "Closing the window does not quit Tavro.",                                        // 166
    "An arm's length from the remote screen.",                                        // 167
    "Notifications",                                                                  // 168
    "Play a sound for new messages",                                                  // 169
    "Plays while the window is minimized, unfocused, or that chat is not open.",      // 170
    "Notification sound",                                                             // 171
    "Drop",                                                                           // 172
    "Double tone",                                                                    // 173
    "Soft",                                                                           // 174
    "System default",                                                                 // 175
    "Choose file…",                                                                   // 176
    "Listen",                                                                         // 177
    "Click to open the chat",                                                         // 178
    "Show message notifications",                                                     // 179
    "Opens a small corner popup for messages while in the background.",               // 180
    "Remote screen only",                                                             // 181
    "Pin the bar",                                                                    // 182
    "Unpin the bar",                                                                  // 183
    "Back to window",                                                                 // 184
    "Copy",                                                                           // 185
    "Paste",                                                                          // 186
    "Chat",                                                                           // 187
    "Files",                                                                          // 188
    "Full screen",                                                                    // 189
    "Monitor 1",                                                                      // 190
    "Quality:",                                                                       // 191
    "Save",                                                                           // 192
    "Screen:",                                                                        // 193
    "Day",                                                                            // 194
    "Theme",                                                                          // 195
    "Night",                                                                          // 196
    "Dear ImGui · SDL2 · SQLite · libsodium · nlohmann/json · Boost.Beast · OpenSSL · libcurl · "
    "libjpeg-turbo · stb (MIT or public domain) · ICU · Vulkan loader (Apache-2.0) · DejaVu fonts",
    // 197
    "Third-party components",                                                            // 198
    "— session closed.",                                                                 // 199
    "Connected! Session opened.",                                                        // 200
    "Copied",                                                                            // 201
    "Not available in this version yet.",                                                // 202
    "Delete",                                                                            // 203
    "Privacy",                                                                           // 204
    "Save chat history",                                                                 // 205
    "When off, new messages are not stored; existing ones stay.",                        // 206
    "Delete chat history",                                                               // 207
    "Delete recent connections",                                                         // 208
    "Records are kept on this computer in a single encrypted file.",                     // 209
    "Delete chat history?",                                                              // 210
    "All saved chat messages are permanently deleted. This cannot be undone.",           // 211
    "Delete recent connections?",                                                        // 212
    "Every entry in the list is permanently deleted.",                                   // 213
    "Chat history deleted.",                                                             // 214
    "Recent connections deleted.",                                                       // 215
    "The record file could not be opened on this computer; started with a new record.",  // 216
    "Records cannot be written to disk; changes may be lost on exit.",                   // 217
    "Request rejected, the arm was pulled back.",                                        // 218
    "The arm was pulled back.",                                                          // 219
    "Trying to regrip…",                                                                 // 220
    "Service restarted.",                                                                // 221
    "You're already on the latest version.",                                             // 222
    "Update check failed. Check your internet connection.",                              // 223
    "Automatic update failed:",                                                          // 224
    "Downloading update…",                                                               // 225
    "Update install failed:",                                                            // 226
    "delivered",                                                                         // 227
    "File transfer is not available yet.",                                               // 228
    "arm carrying",                                                                      // 229
    "failed: no space on the other side",                                                // 230
    "No files on the way.",                                                              // 231
    "On the way",                                                                        // 232
    "queued",                                                                            // 233
    "Fetch the selected file to this computer",                                          // 234
    "Send the selected file to the other side",                                          // 235
    "This computer",                                                                     // 236
    "New version v",                                                                     // 237
    "is available. Download and install?",                                               // 238
    "Remote desktop and support",                                                        // 239
    "Version",                                                                           // 240
    "soon",                                                                              // 241
    "Connecting to the server…",                                                         // 242
    "Server unreachable; retrying.",                                                     // 243
    "Access",                                                                            // 244
    "Control",                                                                           // 245
    "View only",                                                                         // 246
    "The other computer's password",                                                     // 247
    "Becomes available once connected to the server.",                                   // 248
    "An outgoing connection is already open or pending.",                                // 249
    "Enter the 9-digit ID first.",                                                       // 250
    "The password must be 6 digits.",                                                    // 251
    "No password: connects if the other side approves",                                  // 252
    "With password: connects without waiting for approval",                              // 253
    "Request without password",                                                          // 254
    "Must match the code shown on the other side",                                       // 255
    "The other side does not accept connections without a password (it may be an older "
    "version, or it is turned off). Try connecting with the password.",  // 256
    "Allow connection requests without a password",                      // 257
    "When off, passwordless requests are dropped at once; connecting with the password is not "
    "affected.",                                                             // 258
    "connected with the password",                                           // 259
    "Controlling",                                                           // 260
    "Viewing only",                                                          // 261
    "Route: via the relay server",                                           // 262
    "Waiting for the other side's permission",                               // 263
    "This ID is not registered.",                                            // 264
    "That computer is offline right now.",                                   // 265
    "The other side is in another session right now.",                       // 266
    "Too many attempts; wait a bit and try again.",                          // 267
    "Wrong password. Ask the other side for the current one.",               // 268
    "The other side did not allow it.",                                      // 269
    "No answer came.",                                                       // 270
    "The server is unreachable; check your internet connection.",            // 271
    "The versions may not match; update Tavro on both sides.",               // 272
    "Wants to view your screen.",                                            // 273
    "Wants to view and control your screen.",                                // 274
    "connected",                                                             // 275
    "is viewing your screen",                                                // 276
    "is controlling your screen",                                            // 277
    "Close Tavro?",                                                          // 278
    "A session is open; close it?",                                          // 279
    "Controlling",                                                           // 280
    "View only",                                                             // 281
    "View only; no input is sent.",                                          // 282
    "Suction slipping…",                                                     // 283
    "Click the view to use the keyboard",                                    // 284
    "Waiting for the first frame…",                                          // 285
    "fps",                                                                   // 286
    "Arm pulled back.",                                                      // 287
    "The other side pulled the arm back.",                                   // 288
    "Connection lost.",                                                      // 289
    "Screen capture failed; the session closed.",                            // 290
    "5 wrong attempts; password renewed.",                                   // 291
    "Refresh the password after every session so no suction marks remain.",  // 292
    "Turn on permanent access only on computers you trust.",                 // 293
    "If someone phoned you and had you install Tavro, pull the arm back.",   // 294
    "Click your ID to copy it to the clipboard.",                            // 295
    "A direct connection is tried first; the relay steps in if it fails.",   // 296
    "Click Tulpo five times quickly. He has a surprise.",                    // 297
    "Auto",                                                                  // 298
    "High",                                                                  // 299
    "Balanced",                                                              // 300
    "Low bandwidth",                                                         // 301
    "Error",                                                                 // 302
    "Warning",                                                               // 303
    "Info",                                                                  // 304
    "Detail",                                                                // 305
}};

// Some entries are pieces of a sentence and must be translated together with their neighbours,
// since word order differs. Entries 55 and 56 put nearly the whole English sentence before the
// number and just "s" after it, while the Turkish has "Yanıt vermezsen" before and "sn sonra kol
// geri çekilir" after. In the same way the dash of entry 114 becomes the word "ile". Source lines
// need not match between the tables: entry 258 is two joined literals in English and one here, and
// entry 197 is two there and three here. What counts is the comma that ends an entry.
constexpr Texts kTurkish{{
    "İzin ver",                                                                     // 0
    "Değiştir",                                                                     // 1
    "Güncellemeleri denetle",                                                       // 2
    "Kapat",                                                                        // 3
    "Oturumu kapat",                                                                // 4
    "İndir",                                                                        // 5
    "İndir ve kur",                                                                 // 6
    "Vazgeç",                                                                       // 7
    "Sonra",                                                                        // 8
    "Aç",                                                                           // 9
    "Tarayıcıda aç",                                                                // 10
    "Günlük klasörünü aç",                                                          // 11
    "Kol uzat",                                                                     // 12
    "Yeniden uzan",                                                                 // 13
    "Yenile",                                                                       // 14
    "Reddet",                                                                       // 15
    "Yeniden başlat",                                                               // 16
    "Servisi yeniden başlat",                                                       // 17
    "Kolu çek",                                                                     // 18
    "Kolu geri çek",                                                                // 19
    "Yeniden dene",                                                                 // 20
    "Gönder",                                                                       // 21
    "Bu sürümü atla",                                                               // 22
    "Şimdi dene",                                                                   // 23
    "Görüntüle",                                                                    // 24
    "gün önce",                                                                     // 25
    "sa önce",                                                                      // 26
    "dk önce",                                                                      // 27
    "az önce",                                                                      // 28
    "dün",                                                                          // 29
    "Sohbet için önce bir oturum aç.",                                              // 30
    "Mürekkepli (şifreli)",                                                         // 31
    "Bir mesaj yaz…",                                                               // 32
    "Oturum başladı",                                                               // 33
    "yazıyor…",                                                                     // 34
    "Tarih",                                                                        // 35
    "Ad",                                                                           // 36
    "Numara",                                                                       // 37
    "Ad",                                                                           // 38
    "Son görülme",                                                                  // 39
    "Boyut",                                                                        // 40
    "ile oturum kapanacak.",                                                        // 41
    "Kolu çekeyim mi?",                                                             // 42
    "İndirme bitince uygulama kapanıp yeniden açılacak. Devam edilsin mi?",         // 43
    "Boyut:",                                                                       // 44
    "Güncellemeyi indir ve kur",                                                    // 45
    "Sürüm:",                                                                       // 46
    "Arka plan servisi yeniden başlatılacak; açık oturumlar kısa süre kopabilir.",  // 47
    "Servis yeniden başlatılsın mı?",                                               // 48
    "Mürekkep: uçtan uca şifreli",                                                  // 49
    "Gecikme:",                                                                     // 50
    "Yedek yol:",                                                                   // 51
    "Yol: doğrudan (P2P)",                                                          // 52
    "Kol uzanıyor…",                                                                // 53
    "Yönetmesine izin ver (kol onda)",                                              // 54
    "Yanıt vermezsen",                                                              // 55
    "sn sonra kol geri çekilir",                                                    // 56
    "Dosya alışverişine izin ver",                                                  // 57
    "Tanımadığın biri seni arayıp bunu istediyse reddet.",                          // 58
    "Bir kol uzanıyor",                                                             // 59
    "Sadece izlesin (gözler açık, kollar bağlı)",                                   // 60
    "bu bilgisayara bağlanmak istiyor.",                                            // 61
    "Bu adı karşı taraf belirler ve doğrulanmamıştır.",                             // 62
    "Neler yapabilsin?",                                                            // 63
    "Geliştirici",                                                                  // 64
    "Kol yetişmedi",                                                                // 65
    "bağlanıyor",                                                                   // 66
    "Ekranın üstünde ms/kare, fps ve yeniden çizim nedenini gösterir.",             // 67
    "Hata ayıklama: FPS göster",                                                    // 68
    "boşta (girdi/animasyon)",                                                      // 69
    "iyi",                                                                          // 70
    "Tutuş:",                                                                       // 71
    "orta",                                                                         // 72
    "kayıyor",                                                                      // 73
    "sıkı",                                                                         // 74
    "zayıf",                                                                        // 75
    "Oturum içi mesajlaşma",                                                        // 76
    "Numaran ve bağlandığın bilgisayar",                                            // 77
    "kol kullanımda",                                                               // 78
    "Görünüm, güvenlik ve bağlantı",                                                // 79
    "Gündüz temasına geç",                                                          // 80
    "Gece temasına geç",                                                            // 81
    "Koldan kola dosya aktarımı",                                                   // 82
    "Birine bağlan",                                                                // 83
    "Numarayı kopyala",                                                             // 84
    "Bağlantı uçtan uca şifreli; sunucular içeriği göremez.",                       // 85
    "Tek kullanımlık parola",                                                       // 86
    "Senin kolun",                                                                  // 87
    "Numara 9 haneli olmalı",                                                       // 88
    "Numara, karşı taraftaki Tavro'da görünür.",                                    // 89
    "Karşı bilgisayarın numarası",                                                  // 90
    "Kalıcı erişim",                                                                // 91
    "Sen yokken bu bilgisayara uzanılmasına izin ver",                              // 92
    "Parolayı gizle",                                                               // 93
    "Parolayı göster",                                                              // 94
    "Henüz bağlantı yok. İlk kolu sen uzat.",                                       // 95
    "Son bağlantılar",                                                              // 96
    "Bu bilgisayar",                                                                // 97
    "Tulpo'dan ipucu",                                                              // 98
    "Numaran",                                                                      // 99
    "kol kullanımda",                                                               // 100
    "kol uzatmak istiyor",                                                          // 101
    "kol koptu",                                                                    // 102
    "vantuz kayıyor… yeniden tutunuyor",                                            // 103
    "sıkı tutunuyor",                                                               // 104
    "sadece bakıyor",                                                               // 105
    "Tulpo: Mürekkebim bitti, bu kadar!",                                           // 106
    "Dil",                                                                          // 107
    "Görünüm",                                                                      // 108
    "deneme",                                                                       // 109
    "ile bağlantı koptu.",                                                          // 110
    "Neden: karşı taraf ağdan düştü (15 sn zaman aşımı)",                           // 111
    "Tulpo bıraktı",                                                                // 112
    "bağlantı koptu. Yeniden tutunmaya çalışıyorum…",                               // 113
    "ile",                                                                          // 114
    "Not: ekran kartı yerine yazılım OpenGL çizicisi (llvmpipe) kullanılıyor.",     // 115
    "Bağlantılar bir aktarma sunucusundan geçer ve uçtan uca şifrelidir. Dosya aktarımı ve "
    "kalıcı erişim henüz yok.",                                                     // 116
    "Daralt",                                                                       // 117
    "Genişlet",                                                                     // 118
    "Gündüz teması",                                                                // 119
    "Gece teması",                                                                  // 120
    "Sohbet",                                                                       // 121
    "Ana sayfa",                                                                    // 122
    "Oturumlar",                                                                    // 123
    "Ayarlar",                                                                      // 124
    "Dosyalar",                                                                     // 125
    "Gözler açılıyor",                                                              // 126
    "Vantuz tuttu",                                                                 // 127
    "Kol uzanıyor",                                                                 // 128
    "Kol sende",                                                                    // 129
    "Geçiş ve hareket efektlerini kapatır (yavaş ekran kartlarında önerilir).",     // 130
    "Animasyonları azalt",                                                          // 131
    "Arayüz ölçeği",                                                                // 132
    "kontrol sende",                                                                // 133
    "Açık oturum yok. Ana sayfadan kol uzat.",                                      // 134
    "Mürekkepli (şifreli)",                                                         // 135
    "Ana sayfaya git",                                                              // 136
    "Tümü",                                                                         // 137
    "Sadece izliyorsun",                                                            // 138
    "sadece bakıyorsun",                                                            // 139
    "İki adımlı doğrulama",                                                         // 140
    "Bağlantıya izin verirken ikinci bir onay iste.",                               // 141
    "Gelişmiş",                                                                     // 142
    "İzinli numaralar",                                                             // 143
    "Liste boş.",                                                                   // 144
    "Listeden çıkar",                                                               // 145
    "Her bağlantıda bana sor",                                                      // 146
    "Her gelen istekte bir onay penceresi açılır.",                                 // 147
    "Oturum açınca başlat",                                                         // 148
    "Oturum açtığında Tavro arka planda hazır olur.",                               // 149
    "Bağlantı",                                                                     // 150
    "Önce doğrudan bağlantıyı dene",                                                // 151
    "P2P olmazsa aktarma sunucusu devreye girer.",                                  // 152
    "Genel",                                                                        // 153
    "Günlük düzeyi",                                                                // 154
    "Yalnızca bilinen numaralar",                                                   // 155
    "İzinli listede olmayan numaralar reddedilir.",                                 // 156
    "Kalıcı parola",                                                                // 157
    "Kalıcı erişim açıkken kullanılır.",                                            // 158
    "Kalite",                                                                       // 159
    "Aktarma sunucusu",                                                             // 160
    "Kendi sunucunu da çalıştırabilirsin.",                                         // 161
    "Güvenlik",                                                                     // 162
    "Tulpo'nun ipuçları",                                                           // 163
    "Ana sayfada dönen ipuçlarını göster.",                                         // 164
    "Kapatınca sistem tepsisine küçült",                                            // 165
    "Pencereyi kapatmak Tavro'dan çıkmaz.",                                         // 166
    "Uzak ekrana bir kol mesafesinde.",                                             // 167
    "Bildirimler",                                                                  // 168
    "Yeni mesajlarda ses çal",                                                      // 169
    "Pencere küçültülmüşken, odakta değilken ya da o sohbet açık değilken çalar.",  // 170
    "Bildirim sesi",                                                                // 171
    "Damla",                                                                        // 172
    "Çift ton",                                                                     // 173
    "Yumuşak",                                                                      // 174
    "Sistem varsayılanı",                                                           // 175
    "Dosya seç…",                                                                   // 176
    "Dinle",                                                                        // 177
    "Sohbeti açmak için tıkla",                                                     // 178
    "Mesaj bildirimlerini göster",                                                  // 179
    "Arka plandayken mesajlar için köşede küçük bir pencere açar.",                 // 180
    "Yalnızca uzak ekran",                                                          // 181
    "Çubuğu sabitle",                                                               // 182
    "Çubuğu serbest bırak",                                                         // 183
    "Pencereye dön",                                                                // 184
    "Kopyala",                                                                      // 185
    "Yapıştır",                                                                     // 186
    "Sohbet",                                                                       // 187
    "Dosya",                                                                        // 188
    "Tam ekran",                                                                    // 189
    "Ekran 1",                                                                      // 190
    "Kalite:",                                                                      // 191
    "Kaydet",                                                                       // 192
    "Ekran:",                                                                       // 193
    "Gündüz",                                                                       // 194
    "Tema",                                                                         // 195
    "Gece",                                                                         // 196
    "Dear ImGui · SDL2 · SQLite · libsodium · nlohmann/json · Boost.Beast · OpenSSL · libcurl · "
    "libjpeg-turbo · stb (MIT veya kamu malı) · ICU · Vulkan yükleyicisi (Apache-2.0) · DejaVu "
    "yazı tipleri",                                                           // 197
    "Üçüncü taraf bileşenler",                                                // 198
    "ile oturum kapatıldı.",                                                  // 199
    "Kol sende! Oturum açıldı.",                                              // 200
    "Kopyalandı",                                                             // 201
    "Bu özellik bu sürümde henüz yok.",                                       // 202
    "Sil",                                                                    // 203
    "Gizlilik",                                                               // 204
    "Sohbet geçmişini kaydet",                                                // 205
    "Kapalıyken yeni mesajlar saklanmaz; eskiler kalır.",                     // 206
    "Sohbet geçmişini sil",                                                   // 207
    "Son bağlantıları sil",                                                   // 208
    "Kayıtlar bu bilgisayarda tek bir şifreli dosyada tutulur.",              // 209
    "Sohbet geçmişi silinsin mi?",                                            // 210
    "Kayıtlı tüm sohbet mesajları kalıcı olarak silinir. Bu geri alınamaz.",  // 211
    "Son bağlantılar silinsin mi?",                                           // 212
    "Listedeki her kayıt kalıcı olarak silinir.",                             // 213
    "Sohbet geçmişi silindi.",                                                // 214
    "Son bağlantılar silindi.",                                               // 215
    "Kayıt dosyası bu bilgisayarda açılamadı; yeni bir kayıtla başlandı.",    // 216
    "Kayıtlar diske yazılamıyor; çıkışta değişiklikler kaybolabilir.",        // 217
    "İstek reddedildi, kol geri çekildi.",                                    // 218
    "Kol geri çekildi.",                                                      // 219
    "Yeniden tutunmaya çalışıyorum…",                                         // 220
    "Servis yeniden başlatıldı.",                                             // 221
    "Zaten en güncel sürümdesiniz.",                                          // 222
    "Güncelleme kontrolü başarısız oldu. İnternet bağlantını kontrol et.",    // 223
    "Otomatik güncelleme başarısız oldu:",                                    // 224
    "Güncelleme indiriliyor…",                                                // 225
    "Güncelleme kurulamadı:",                                                 // 226
    "teslim edildi",                                                          // 227
    "Dosya aktarımı henüz yok.",                                              // 228
    "kol taşıyor",                                                            // 229
    "başarısız: karşı tarafta yer yok",                                       // 230
    "Yolda dosya yok.",                                                       // 231
    "Yolda",                                                                  // 232
    "sırada",                                                                 // 233
    "Seçili dosyayı bu bilgisayara getir",                                    // 234
    "Seçili dosyayı karşı tarafa gönder",                                     // 235
    "Bu bilgisayar",                                                          // 236
    "Yeni sürüm v",                                                           // 237
    "var. İndir ve kur?",                                                     // 238
    "Uzak masaüstü ve destek",                                                // 239
    "Sürüm",                                                                  // 240
    "yakında",                                                                // 241
    "Sunucuya bağlanılıyor…",                                                 // 242
    "Sunucuya ulaşılamıyor; yeniden deneniyor.",                              // 243
    "Erişim",                                                                 // 244
    "Yönetim",                                                                // 245
    "Sadece bak",                                                             // 246
    "Karşı bilgisayarın parolası",                                            // 247
    "Sunucuya bağlanınca kullanılabilir olur.",                               // 248
    "Giden bir bağlantı zaten açık ya da bekliyor.",                          // 249
    "Önce 9 haneli numarayı gir.",                                            // 250
    "Parola 6 haneli olmalı.",                                                // 251
    "Parolasız: karşı taraf onaylarsa bağlanır",                              // 252
    "Parolayla: onay beklemeden bağlanır",                                    // 253
    "Parolasız istek",                                                        // 254
    "Karşı tarafta görünen kodla aynı olmalı",                                // 255
    "Karşı taraf parolasız bağlantıyı kabul etmiyor (eski sürüm olabilir ya da kapatmış). "
    "Parolayla bağlanmayı deneyin.",                                                  // 256
    "Parolasız bağlantı isteklerine izin ver",                                        // 257
    "Kapalıyken parolasız istekler hemen düşürülür; parolayla bağlanma etkilenmez.",  // 258
    "parolayla bağlandı",                                                             // 259
    "Yönetiyor",                                                                      // 260
    "Sadece izliyor",                                                                 // 261
    "Yol: aktarma sunucusu üzerinden",                                                // 262
    "Karşı tarafın izni bekleniyor",                                                  // 263
    "Bu numara kayıtlı değil.",                                                       // 264
    "Bu bilgisayar şu an çevrimdışı.",                                                // 265
    "Karşı taraf şu an başka bir oturumda.",                                          // 266
    "Çok fazla deneme; biraz bekleyip yeniden dene.",                                 // 267
    "Parola yanlış. Karşı taraftan güncel parolayı iste.",                            // 268
    "Karşı taraf izin vermedi.",                                                      // 269
    "Yanıt gelmedi.",                                                                 // 270
    "Sunucuya ulaşılamıyor; internet bağlantını kontrol et.",                         // 271
    "Sürümler uyuşmuyor olabilir; iki tarafta da Tavro'yi güncelle.",                 // 272
    "Ekranını görmek istiyor.",                                                       // 273
    "Ekranını görmek ve yönetmek istiyor.",                                           // 274
    "bağlı",                                                                          // 275
    "ekranını görüyor",                                                               // 276
    "ekranını yönetiyor",                                                             // 277
    "Tavro kapatılsın mı?",                                                           // 278
    "Açık bir oturum var; kapatılsın mı?",                                            // 279
    "Yönetiyor",                                                                      // 280
    "Sadece bakıyor",                                                                 // 281
    "Sadece izleme; girdi gönderilmez.",                                              // 282
    "Vantuz kayıyor…",                                                                // 283
    "Klavyeyi kullanmak için görüntüye tıkla",                                        // 284
    "İlk kare bekleniyor…",                                                           // 285
    "fps",                                                                            // 286
    "Kol geri çekildi.",                                                              // 287
    "Karşı taraf kolu geri çekti.",                                                   // 288
    "Bağlantı koptu.",                                                                // 289
    "Ekran yakalama başarısız oldu; oturum kapandı.",                                 // 290
    "5 hatalı deneme; parola yenilendi.",                                             // 291
    "Vantuz izi kalmasın diye her oturumdan sonra parolayı yenile.",                  // 292
    "Kalıcı erişimi yalnızca güvendiğin bilgisayarlarda aç.",                         // 293
    "Biri seni arayıp Tavro kurdurduysa kolu geri çek.",                              // 294
    "Numaranı panoya kopyalamak için üstüne tıkla.",                                  // 295
    "Önce doğrudan bağlantı denenir; olmazsa aktarma sunucusu devreye girer.",        // 296
    "Tulpo'ya art arda beş kez tıkla. Sana bir sürprizi var.",                        // 297
    "Otomatik",                                                                       // 298
    "Yüksek",                                                                         // 299
    "Dengeli",                                                                        // 300
    "Düşük bant genişliği",                                                           // 301
    "Hata",                                                                           // 302
    "Uyarı",                                                                          // 303
    "Bilgi",                                                                          // 304
    "Ayrıntı",                                                                        // 305
}};

// A table with an entry short would leave its last positions empty; every entry has text.
constexpr bool all_filled(const Texts& t) {
    // The loop covers the positions of the array, not the texts that were written, which is how a
    // short list shows up. The tables have 306 positions, 0 to 305; with 305 texts given, the last
    // position is value-initialised, its empty() is true and the result is false. A text
    // deliberately left as "" fails in the same way, so an entry that is not translated yet still
    // needs some wording.
    for (auto e : t.entries)
        if (e.empty()) return false;
    // Reached when no position was empty. This says nothing about order or meaning: two swapped
    // entries, or an English sentence left in the Turkish table, still give true, so those have to
    // be compared by eye using the numbers beside the entries.
    return true;
}
// Evaluated while compiling, so a short table stops the build and costs nothing at run time. It
// also catches a forgotten comma: without the one after entry 9, "Open" and "Open in browser"
// would join into "OpenOpen in browser", later texts would each move down by one, and position 305
// would be left empty. The tables are tested separately, so a gap in one is found even when the
// other is complete. Dropping a text and adding another elsewhere in the same table keeps the
// count and passes.
static_assert(all_filled(kEnglish) && all_filled(kTurkish), "every text entry has a value");

}  // namespace

// The tables are private to this source file, and this function is how other code reaches them. It
// returns a reference to a constant with static storage, so nothing is copied or allocated, the
// reference stays valid for the rest of the program, and callers on different threads need no
// lock. A reference is tied to the language it was asked for: after a language change the caller
// has to call again, because one kept from before still shows the old texts.
const Texts& texts(Lang lang) {
    // Turkish is the fallback, not a tested case: a value other than Lang::En selects it. A
    // further language therefore needs its own branch here as well as its own table in the
    // static_assert above; with just a new enumerator the code would still compile and show
    // Turkish.
    return lang == Lang::En ? kEnglish : kTurkish;
}

}  // namespace tavro::app
