#include "core/network/packet_stream_reader.h"

#include "core/crypto/crc.h"

#include <cstring>

PacketStreamReader::PacketStreamReader(qint32 maxPayloadLength) : _maxPayloadLength(maxPayloadLength) {}

void PacketStreamReader::feed(const QByteArray& chunk)
{
    if (_framingFailure)
        return; // the connection is being dropped; nothing more is needed from it
    _buffer.append(chunk);
}

std::optional<PacketStreamReader::Packet> PacketStreamReader::takePacket()
{
    constexpr qsizetype headerSize = PacketProtocol::headerSize;
    while (!_framingFailure && bufferedBytes() >= headerSize) {
        const char* front = _buffer.constData() + _start;
        const std::optional<PacketHeader> header = static_cast<uchar>(front[0]) == PacketProtocol::magic0
            ? PacketProtocol::parseHeader(QByteArray::fromRawData(front, headerSize))
            : std::nullopt;
        if (!header) {
            // No header here: drop this byte and look again one byte further. Jumping straight
            // to the next magic byte that could start a header gives the same result faster.
            const qsizetype candidates = bufferedBytes() - headerSize + 1;
            const void* next = std::memchr(front + 1, PacketProtocol::magic0, size_t(candidates - 1));
            const qsizetype skip = next ? static_cast<const char*>(next) - front : candidates;
            _start += skip;
            _skippedBytes += skip;
            continue;
        }
        if (header->length < 0 || header->length > _maxPayloadLength) {
            _framingFailure = true;
            _failedLength = header->length;
            _buffer.clear();
            _start = 0;
            return std::nullopt;
        }
        const qsizetype total = headerSize + header->length;
        if (bufferedBytes() < total)
            break; // the header stays at the front and is examined again with the next chunk

        Packet packet;
        packet.cmd = header->cmd;
        packet.payload = QByteArray(_buffer.constData() + _start + headerSize, header->length);
        _start += total;
        if (Crc::crc16(packet.payload) != header->crc) {
            ++_droppedPackets;
            continue;
        }
        _compact();
        return packet;
    }
    _compact();
    return std::nullopt;
}

void PacketStreamReader::clear()
{
    _buffer.clear();
    _buffer.squeeze();
    _start = 0;
    _framingFailure = false;
    _failedLength = 0;
    _droppedPackets = 0;
    _skippedBytes = 0;
}

void PacketStreamReader::_compact()
{
    if (_start == 0)
        return;
    if (_start >= _buffer.size()) {
        _buffer.clear();
    } else if (_start >= 4096 && _start * 2 >= _buffer.size()) {
        _buffer.remove(0, _start);
    } else {
        return;
    }
    _start = 0;
}
