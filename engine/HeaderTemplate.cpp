#include "engine/HeaderTemplate.h"

namespace kestavo {

std::string_view MessageOf(LoadStatus status) {
    switch (status) {
        case LoadStatus::Loaded:
            return {};
        case LoadStatus::NotFound:
            return "Header file not found!";
        case LoadStatus::TooSmall:
            return "Header to small! (Minimum 64 Byte)";
        case LoadStatus::TooBig:
            return "Header to big! (Maximum 2048 Byte)";
        case LoadStatus::ReadFailed:
            return "Couldn't read header file!";
    }
    return {};
}

LoadStatus LoadHeaderTemplate(HeaderTemplate& header) {
    header.file = platform::ExclusiveFile::OpenForReading(kHeaderFileName);
    if (!header.file.IsOpen()) {
        return LoadStatus::NotFound;
    }
    header.identity = header.file.Identity();
    const auto size = header.file.Size();
    if (!size) {
        return LoadStatus::TooBig;
    }
    if (*size < kSmallestHeader) {
        return LoadStatus::TooSmall;
    }
    if (*size > kLargestHeader) {
        return LoadStatus::TooBig;
    }
    const auto wanted = static_cast<std::uint32_t>(*size);
    const auto read = header.file.Read({header.bytes.data(), wanted});
    if (!read.ok || read.count != wanted) {
        return LoadStatus::ReadFailed;
    }
    header.size = wanted;
    return LoadStatus::Loaded;
}

void ReleaseHeaderTemplate(HeaderTemplate& header) {
    header.file.Close();
}

}  // namespace kestavo
