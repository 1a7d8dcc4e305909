/*
 * Maps each authentication error kind to the sentence shown to the user; only the corrupted and
 * internal kinds use the detail text.
 */
#include "app_core/models/auth_state.h"

namespace tessaro {

QString friendlyMessage(AuthErrorKind kind, const QString& detail) {
    switch (kind) {
        case AuthErrorKind::invalidCredentials:
            return QStringLiteral("主密码不正确,请重新输入。");
        case AuthErrorKind::notFound:
            return QStringLiteral("本机还没有保险库,请先创建。");
        case AuthErrorKind::alreadyExists:
            return QStringLiteral("本机已存在保险库,请改走「解锁本设备」。");
        case AuthErrorKind::corrupted:
            // A detail takes the place of the restore-from-backup hint, in parentheses; the hint
            // appears only when the detail is empty.
            return QStringLiteral("保险库文件损坏,无法解锁。") +
                   (detail.isEmpty() ? QStringLiteral("请从备份恢复。") : "(" + detail + ")");
        case AuthErrorKind::unsupportedSchema:
            return QStringLiteral("保险库格式版本太新,本机 Tessaro 还不支持。请升级 app。");
        case AuthErrorKind::schemaTooOld:
            return QStringLiteral(
                "这份数据来自很早的 Tessaro "
                "版本,本机已不支持直接打开。请先用较早的版本打开一次完成升级,再装最新版。");
        case AuthErrorKind::unavailable:
            return QStringLiteral(
                "同步位置暂时读不到 — 请检查外置盘是否挂载、网络是否通畅,或该文件夹是否被移走。");
        case AuthErrorKind::internal:
            // Here the detail is added on a line of its own, after the full sentence.
            return QStringLiteral("出现未知错误,请重启 app 后重试。") +
                   (detail.isEmpty() ? QString() : QStringLiteral("\n详情:") + detail);
    }
    // Reached only by a value outside the enumerators.
    return {};
}

}  // namespace tessaro
