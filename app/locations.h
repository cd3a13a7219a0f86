#pragma once
// The location names error reports give: the project prefix, the window or module, the procedure.

#include <QString>

namespace ordovane::app::location {

inline const QString form1_load = QStringLiteral("Ventrobel2021/08/31.Form1.Form_Load");
inline const QString form1_help = QStringLiteral("Ventrobel2021/08/31.Form1.PushButton1_Click");
inline const QString form1_add_files = QStringLiteral("Ventrobel2021/08/31.Form1.PushButton3_Click");
inline const QString form1_clear_list = QStringLiteral("Ventrobel2021/08/31.Form1.PushButton5_Click");
inline const QString form1_samples = QStringLiteral("Ventrobel2021/08/31.Form1.PushButton6_Click");
inline const QString form1_add_folder = QStringLiteral("Ventrobel2021/08/31.Form1.PushButton7_Click");
inline const QString form1_password = QStringLiteral("Ventrobel2021/08/31.Form1.PushButton8_Click");
inline const QString form1_start_reducing = QStringLiteral("Ventrobel2021/08/31.Form1.PushButton9_Click");
inline const QString folder_scan = QStringLiteral("Harrowdeen2021/08/31.AddFolder.GetSubDirectories2016");
inline const QString form2_load = QStringLiteral("Ventrobel2021/08/31.Form2.Form_Load");
inline const QString form2_query_unload = QStringLiteral("Ventrobel2021/08/31.Form2.Form_QueryUnload");
inline const QString form2_save_results = QStringLiteral("Ventrobel2021/08/31.Form2.PushButton6_Click");
inline const QString form2_output_folder = QStringLiteral("Ventrobel2021/08/31.Form2.PushButton7_Click");
inline const QString form2_back = QStringLiteral("Ventrobel2021/08/31.Form2.PushButton8_Click");
inline const QString compact_database = QStringLiteral("Ventrobel2021/08/31.Access1.CompactDatabase");

}  // namespace ordovane::app::location
