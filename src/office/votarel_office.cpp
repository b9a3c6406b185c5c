// votarel-office: the small program through which Votarel fills spreadsheets in
// LibreOffice Calc over UNO. It starts a private, invisible office on first use, keeps it
// for its own life, and shuts it down when its input ends.
//
// Protocol, one request per line on standard input (UTF-8, fields separated by TAB), one
// answer per line on standard output: "ok", or "error<TAB>number<TAB>description".
//   open<TAB>PATH        open a workbook hidden; it becomes the one the others act on
//   text<TAB>A1<TAB>S    write a text into a cell of the active sheet
//   number<TAB>A1<TAB>N  write a number
//   save                 store the workbook in its own path and format
//   close                close it

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/DeploymentException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>
#include <rtl/ustring.hxx>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace com::sun::star;
using rtl::OUString;
using rtl::OUStringToOString;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// Runs a line-driven loop that turns tab-separated requests into UNO calls on one spreadsheet held
// open in a child soffice process. The first open request starts that process and connects to it
// over a named pipe. Later opens reuse the connection and replace the workbook, while cell writes,
// save and close act on whichever workbook is current. Failures travel as exceptions up to the
// loop, which turns them into one error line and carries on. When the loop ends, the destructor
// closes the workbook, ends and reaps the child, and deletes its profile folder.
extern char** environ;

namespace {

// Set at build time by a macro; both the soffice path and the bootstrap file path are built from
// it.
const char* const kOfficeProgramFolder = VOTAREL_OFFICE_PROGRAM_FOLDER;

// The length is passed explicitly, so the conversion does not depend on finding a terminating
// zero.
OUString fromUtf8(const std::string& text) { return OUString::fromUtf8(rtl::OString(text.c_str(), static_cast<sal_Int32>(text.size()))); }
std::string toUtf8(const OUString& text) { return OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr(); }

// Thrown for errors this program detects itself; main sends number and description as the second
// and third fields of the error line.
struct Failure {
    int number;
    std::string description;
};

// Owns the child process, its profile folder and the UNO references into it. The references must
// be released or closed before the process is ended, which is the order shutDown keeps.
class Office {
public:
    ~Office() { shutDown(); }

    // The previous workbook is closed before the new path is tried, so after a failed open no
    // workbook is current and cell writes answer with error 91. The members are set only once the
    // document has passed both checks.
    void open(const std::string& path) {
        connect();
        closeWorkbook();
        OUString url;
        if (osl::FileBase::getFileURLFromSystemPath(fromUtf8(path), url) != osl::FileBase::E_None)
            throw Failure{75, "路径/文件访问错误"};
        // Hidden loads the document without showing a window.
        uno::Sequence<beans::PropertyValue> options(1);
        options.getArray()[0].Name = "Hidden";
        options.getArray()[0].Value <<= true;
        Reference<frame::XComponentLoader> loader(desktop_, UNO_QUERY_THROW);
        Reference<lang::XComponent> component = loader->loadComponentFromURL(url, "_blank", 0, options);
        Reference<sheet::XSpreadsheetDocument> document(component, UNO_QUERY);
        // Calc's office can also load other kinds of document, and these lack the spreadsheet
        // interface. Such a component is closed here because workbook_ does not hold it yet, so
        // nothing else would close it.
        if (!document.is()) {
            Reference<util::XCloseable> closeable(component, UNO_QUERY);
            if (closeable.is()) closeable->close(true);
            throw Failure{75, "文件不是电子表格"};
        }
        Reference<frame::XStorable> storable(component, UNO_QUERY_THROW);
        // Checked at opening so that the caller learns of it before filling cells, not at the
        // final save.
        if (storable->isReadonly()) {
            Reference<util::XCloseable>(component, UNO_QUERY_THROW)->close(true);
            throw Failure{70, "表格文件是只读的"};
        }
        workbook_ = component;
        sheet_ = activeSheet(component, document);
    }

    void setText(const std::string& cell, const std::string& text) {
        // setString stores the characters as text, so "007" keeps its zeros and "=A1" does not
        // become a formula; setNumber is the way to write a value.
        Reference<text::XTextRange>(cellAt(cell), UNO_QUERY_THROW)->setString(fromUtf8(text));
    }
    void setNumber(const std::string& cell, double value) { cellAt(cell)->setValue(value); }

    void save() {
        if (!workbook_.is()) throw Failure{91, "没有打开的表格文件"};
        // The workbook stays open after storing, so more cells can be written and saved again.
        Reference<frame::XStorable>(workbook_, UNO_QUERY_THROW)->store();
    }
    void close() {
        if (!workbook_.is()) throw Failure{91, "没有打开的表格文件"};
        closeWorkbook();
    }

    // After the office went away (killed, crashed), forget it: the next open starts a new one.
    void forget() {
        workbook_.clear();
        sheet_.clear();
        desktop_.clear();
        shutDown();
    }

private:
    // Prefers the sheet that the document's view reports as active. If there is no controller or
    // it is not a spreadsheet view, the queries give empty references and the first sheet is
    // taken.
    static Reference<sheet::XSpreadsheet> activeSheet(const Reference<lang::XComponent>& component,
                                                      const Reference<sheet::XSpreadsheetDocument>& document) {
        Reference<frame::XModel> model(component, UNO_QUERY);
        if (model.is()) {
            Reference<sheet::XSpreadsheetView> view(model->getCurrentController(), UNO_QUERY);
            if (view.is()) return view->getActiveSheet();
        }
        Reference<container::XIndexAccess> sheets(document->getSheets(), UNO_QUERY_THROW);
        return Reference<sheet::XSpreadsheet>(sheets->getByIndex(0), UNO_QUERY_THROW);
    }

    Reference<table::XCell> cellAt(const std::string& name) {
        if (!sheet_.is()) throw Failure{91, "没有打开的表格文件"};
        Reference<table::XCellRange> range(sheet_, UNO_QUERY_THROW);
        // Position (0, 0) is relative to the named range, so "B3" gives that cell and "B3:C5"
        // would give its top left cell, B3.
        return range->getCellRangeByName(fromUtf8(name))->getCellByPosition(0, 0);
    }

    // Stores nothing, so changes not saved before are dropped. Does nothing when no workbook is
    // open.
    void closeWorkbook() {
        if (workbook_.is()) {
            Reference<util::XCloseable> closeable(workbook_, UNO_QUERY);
            // Both members are cleared before the close call, so if it throws, the object no
            // longer refers to a half-closed document.
            workbook_.clear();
            sheet_.clear();
            if (closeable.is()) closeable->close(true);
        }
    }

    // Starts a private office: headless and invisible, with its own profile, listening on
    // a pipe of its own; then connects with a deadline, watching that it has not exited.
    void connect() {
        // A live desktop means the child is already running and connected, so later opens skip the
        // start.
        if (desktop_.is()) return;
        const std::string id = "votarel" + std::to_string(getpid());
        // A tag from the environment marks the office of one caller (tests find theirs by it).
        const char* tag = std::getenv("VOTAREL_OFFICE_TAG");
        // The process number keeps pipe and profile apart between helpers running at once. With
        // process 4321 and tag "t1" the folder is votarel-office-t1-4321, while the pipe is
        // votarel4321 without the tag.
        const std::string name = std::string("votarel-office-") + (tag ? std::string(tag) + "-" : std::string()) +
                                 std::to_string(getpid());
        profile_ = std::filesystem::temp_directory_path() / name;
        const std::string soffice = std::string(kOfficeProgramFolder) + "/soffice";
        std::vector<std::string> arguments = {soffice,         "--headless",  "--invisible", "--norestore",
                                              "--nologo",      "--nodefault", "--nolockcheck",
                                              "-env:UserInstallation=file://" + profile_.string(),
                                              "--accept=pipe,name=" + id + ";urp;"};
        // argv points into the strings of arguments, so that vector must be complete before this
        // loop and must not change until the spawn. The closing null pointer is required by
        // posix_spawn.
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&office_, soffice.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            office_ = 0;
            throw Failure{53, "找不到LibreOffice Calc，请安装Debian软件包libreoffice-calc-nogui后再导出"};
        }
        Reference<uno::XComponentContext> local = cppu::defaultBootstrap_InitialComponentContext();
        Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(local);
        const OUString url = fromUtf8("uno:pipe,name=" + id + ";urp;StarOffice.ComponentContext");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The pipe does not exist until the office has started up, so a refused connection is
        // expected at first and is tried again every 100 ms for up to 60 seconds.
        for (;;) {
            try {
                Reference<uno::XComponentContext> remote(resolver->resolve(url), UNO_QUERY_THROW);
                desktop_ = frame::Desktop::create(remote);
                return;
            } catch (const connection::NoConnectException&) {
            }
            int status = 0;
            if (waitpid(office_, &status, WNOHANG) == office_) {
                // This waitpid has already reaped the child; zeroing the number keeps shutDown
                // from waiting on or killing a process that is no longer ours.
                office_ = 0;
                throw Failure{429, "LibreOffice Calc启动失败"};
            }
            if (std::chrono::steady_clock::now() > deadline) throw Failure{429, "无法连接LibreOffice Calc"};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Used by both the destructor and forget. Asks the office to terminate, gives it time, kills
    // it if needed, and only then removes the profile, which a running office would still be
    // using.
    void shutDown() {
        try {
            closeWorkbook();
            if (desktop_.is()) desktop_->terminate();
        } catch (...) {
            // The office may already be gone; it is ended below either way.
        }
        desktop_.clear();
        if (office_ != 0) {
            int status = 0;
            // Polls up to 50 times at 100 ms, about 5 seconds. The loop also stops once the child
            // is reaped; the next waitpid then returns -1, not 0, so the kill is skipped.
            for (int i = 0; i < 50 && waitpid(office_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (waitpid(office_, &status, WNOHANG) == 0) {
                kill(office_, SIGKILL);
                // A blocking wait after SIGKILL, so that no zombie process remains.
                waitpid(office_, &status, 0);
            }
            office_ = 0;
        }
        std::error_code ignored;
        if (!profile_.empty()) std::filesystem::remove_all(profile_, ignored);
    }

    // 0 means there is no child to wait for.
    pid_t office_ = 0;
    std::filesystem::path profile_;
    // Empty until connect succeeds, and again after forget or shutDown.
    Reference<frame::XDesktop2> desktop_;
    Reference<lang::XComponent> workbook_;
    // Set and cleared together with workbook_; it belongs to that document.
    Reference<sheet::XSpreadsheet> sheet_;
};

// Keeps empty fields: "text<TAB>A1<TAB>" gives three, the last one empty, which writes an empty
// text. An empty line gives one empty field, so request[0] in main always exists.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

// Each request gets one answer, except quit, which leaves the loop silently. The field count is
// part of the match, so a text containing a TAB has four fields and is answered with error 5.
int main() {
    // Without this, the first UNO call cannot find the office's types and crashes.
    setenv("URE_BOOTSTRAP", (std::string("vnd.sun.star.pathname:") + kOfficeProgramFolder + "/fundamentalrc").c_str(), 1);
    Office office;
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::vector<std::string> request = split(line);
        try {
            const std::string& verb = request[0];
            if (verb == "open" && request.size() == 2) office.open(request[1]);
            else if (verb == "text" && request.size() == 3) office.setText(request[1], request[2]);
            else if (verb == "number" && request.size() == 3) office.setNumber(request[1], std::stod(request[2]));
            else if (verb == "save") office.save();
            else if (verb == "close") office.close();
            else if (verb == "quit") break;
            else throw Failure{5, "无效的过程调用或参数"};
            // endl flushes, which matters because a caller reading through a pipe would otherwise
            // wait for an answer still in the buffer.
            std::cout << "ok" << std::endl;
        } catch (const Failure& failure) {
            std::cout << "error\t" << failure.number << '\t' << failure.description << std::endl;
        } catch (const lang::DisposedException&) {
            // DisposedException derives from uno::Exception, so its handler must stand before the
            // general one. With the references dropped first, shutDown makes no calls to the dead
            // office and goes straight to reaping it.
            office.forget();
            std::cout << "error\t429\tLibreOffice Calc已经退出，请重新导出" << std::endl;
        } catch (const uno::Exception& exception) {
            std::cout << "error\t75\tLibreOffice Calc: " << toUtf8(exception.Message) << std::endl;
        } catch (const std::exception& exception) {
            // Reached, for example, when std::stod finds no number in the third field of a number
            // request.
            std::cout << "error\t5\t" << exception.what() << std::endl;
        }
    }
    return 0;
}
