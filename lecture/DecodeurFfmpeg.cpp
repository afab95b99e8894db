#include "DecodeurFfmpeg.h"

#include "BibliothequesFfmpeg.h"
#include "LectureReference.h"
#include "FluxLecture.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
    // Only what the window offers; anything else the file holds is never demuxed or decoded.
    constexpr const char* formatsPermis = "mov,mp4,m4a,3gp,3g2,mj2,aac,caf";
    constexpr const char* codecsPermis = "aac,alac,adpcm_ima_qt,mp3float";

    // The demuxer is named from the first bytes, so nothing is probed; should a demuxer probe
    // on its own, it looks at this much at most.
    constexpr int tailleTamponEntree = 32768;
    constexpr const char* sondeOctets = "1048576";
    constexpr const char* sondeDureeUs = "1000000";

    // Packets read in a row without a sample coming out (damaged, empty, another stream's)
    // before the stream counts as broken: a file of endless empty frames would otherwise keep a
    // call going for as long as it lasts. An edit list that starts a minute into its track
    // stays well below it.
    constexpr int paquetsVidesMaxi = 4096;

    // A movie's duration rounds to its time scale (a millisecond, as muxers write it); beyond
    // this it is not rounding but another length than the stream's.
    constexpr double margeDureeFilmS = 0.05;

    // An ALAC decoder sizes its buffers by the frame length its header announces; real
    // encoders write 4096.
    constexpr juce::uint32 trameAlacMaxi = 65536;

    //==============================================================================
    int lireFlux (void* opaque, uint8_t* destination, int octets)
    {
        auto& flux = *static_cast<FluxLecture*> (opaque);
        const auto n = flux.lire (destination, octets);

        if (flux.enPanne())
            return AVERROR (EIO);

        return n > 0 ? (int) n : AVERROR_EOF;
    }

    /** Like lseek, with AVSEEK_SIZE for the length. */
    int64_t chercherFlux (void* opaque, int64_t decalage, int origine)
    {
        auto& flux = *static_cast<FluxLecture*> (opaque);

        if ((origine & AVSEEK_SIZE) != 0)
            return flux.taille();

        const auto p = flux.chercher (decalage, origine & ~AVSEEK_FORCE);
        return p < 0 ? AVERROR (EINVAL) : p;
    }

    /** The demuxer's way to open another file (an MP4's data references, a playlist's entries). */
    int refuserOuverture (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        return AVERROR (EPERM);
    }

    bool formatEchantillonsConnu (int f)
    {
        switch (f)
        {
            case AV_SAMPLE_FMT_FLTP: case AV_SAMPLE_FMT_FLT:
            case AV_SAMPLE_FMT_S16P: case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S32P: case AV_SAMPLE_FMT_S32:
                return true;
            default:
                return false;
        }
    }

    template <typename Echantillon>
    void convertir (const uint8_t* source, int pas, float* destination, int n, float echelle)
    {
        const auto* s = reinterpret_cast<const Echantillon*> (source);

        for (int i = 0; i < n; ++i)
            destination[i] = (float) s[(size_t) i * (size_t) pas] * echelle;
    }

    //==============================================================================
    class DecodeurFfmpeg final : public DecodeurReference
    {
    public:
        DecodeurFfmpeg (const FonctionsFfmpeg& f, const juce::File& fichier, ConteneurTrouve c)
            : ff (f), flux (std::make_unique<FluxLecture> (fichier, c.debut)), conteneur (c.conteneur)
        {
        }

        ~DecodeurFfmpeg() override
        {
            ff.av_frame_free (&trame);
            ff.av_packet_free (&paquet);
            ff.avcodec_free_context (&codec);
            ff.avformat_close_input (&format);

            // The context may have replaced its buffer with one of its own: free the one it holds.
            if (avio != nullptr)
            {
                ff.av_free (avio->buffer);
                ff.avio_context_free (&avio);
            }
        }

        bool ouvrir()
        {
            if (! flux->ouvert())
                return false;

            auto* tampon = static_cast<unsigned char*> (ff.av_malloc (tailleTamponEntree));

            if (tampon == nullptr)
                return false;

            avio = ff.avio_alloc_context (tampon, tailleTamponEntree, 0, flux.get(), lireFlux, nullptr, chercherFlux);

            if (avio == nullptr)
            {
                ff.av_free (tampon);
                return false;
            }

            format = ff.avformat_alloc_context();

            if (format == nullptr)
                return false;

            format->pb = avio;
            format->flags |= AVFMT_FLAG_CUSTOM_IO;
            format->io_open = refuserOuverture;

            // Only the demuxer the gate named sees the file.
            adts = conteneur == ConteneurAudio::adts;

            if (adts && ! lireEnteteAdts())
                return false;

            const auto* demuxeur = ff.av_find_input_format (adts ? "aac" : conteneur == ConteneurAudio::iso ? "mov" : "caf");

            if (demuxeur == nullptr)
                return false;

            AVDictionary* options = nullptr;
            ff.av_dict_set (&options, "format_whitelist", formatsPermis, 0);
            ff.av_dict_set (&options, "codec_whitelist", codecsPermis, 0);
            ff.av_dict_set (&options, "probesize", sondeOctets, 0);
            ff.av_dict_set (&options, "analyzeduration", sondeDureeUs, 0);
            ff.av_dict_set (&options, "enable_drefs", "0", 0);
            ff.av_dict_set (&options, "use_absolute_path", "0", 0);

            // On failure the context is freed and set to null; the I/O context stays ours.
            const int r = ff.avformat_open_input (&format, "", demuxeur, &options);
            ff.av_dict_free (&options);

            if (r < 0 || ! choisirFlux())
                return false;

            // No stream-info pass: the first frame decoded here gives the rate and channels,
            // and the pass would hold every packet it reads, which for a stream of empty
            // frames is hundreds of bytes each for the whole probe size.
            return ouvrirDecodeur() && premiereTrame();
        }

        double frequence() const override          { return taux; }
        int canaux() const override                { return canauxDonnes; }
        juce::int64 longueur() const override      { return trames; }

        int lire (float* g, float* d, int n) override
        {
            int ecrits = 0;

            while (ecrits < n)
            {
                if (lus == disponibles)
                {
                    if (fini)
                        break;

                    if (! decoderSuite())
                    {
                        if (enPanne)
                            return -1;

                        continue;
                    }
                }

                if (restantes == 0)
                    break;

                auto k = juce::jmin (n - ecrits, disponibles - lus);

                if (restantes > 0 && restantes < k)
                    k = (int) restantes;

                if (restantes > 0)
                    restantes -= k;

                copier (gauche, g + ecrits, k);

                if (d != nullptr)
                    copier (canauxDonnes >= 2 ? droite : gauche, d + ecrits, k);

                lus += k;
                ecrits += k;
            }

            return ecrits;
        }

        /** FFmpeg's AAC decoder widens a mono HE-AAC stream to two channels from its first
            frame, in case parametric stereo comes. ADTS tells its channels in each frame's header,
            which the demuxer leaves unread until decoding. */
        bool elargiParLeDecodeur() const
        {
            const int declares = adts ? configurationAdts : format->streams[indexFlux]->codecpar->ch_layout.nb_channels;
            return nCanaux == 2 && declares == 1;
        }

        /** From now on the left channel alone is handed out. */
        void donnerEnMono()   { canauxDonnes = 1; }

    private:
        /** The first ADTS header's channel configuration and frame length, for the mono check
            and the length estimate. */
        bool lireEnteteAdts()
        {
            uint8_t o[7] {};

            if (flux->lire (o, 7) != 7)
                return false;

            configurationAdts = ((o[2] & 1) << 2) | (o[3] >> 6);
            octetsTrame = ((o[3] & 3) << 11) | (o[4] << 3) | (o[5] >> 5);

            // The first frame holds the encoder's delay and is smaller: the second is more like
            // the rest, for the estimate.
            uint8_t p[7] {};

            if (octetsTrame >= 7 && flux->chercher (octetsTrame, SEEK_SET) == octetsTrame && flux->lire (p, 7) == 7
                && p[0] == 0xff && (p[1] & 0xf6) == 0xf0)
                octetsTrame = juce::jmax (octetsTrame, ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5));

            return flux->chercher (0, SEEK_SET) == 0;
        }

        /** The first audio stream, if AAC or ALAC; every other stream is dropped unread. */
        bool choisirFlux()
        {
            for (unsigned int i = 0; i < format->nb_streams; ++i)
            {
                auto* s = format->streams[i];

                if (indexFlux < 0 && s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                    indexFlux = (int) i;
                else
                    s->discard = AVDISCARD_ALL;
            }

            if (indexFlux < 0)
                return false;

            // Only the codec the gate read in a CAF's description; AAC or ALAC in the others.
            const auto* p = format->streams[indexFlux]->codecpar;

            switch (conteneur)
            {
                case ConteneurAudio::cafIma4:   return p->codec_id == AV_CODEC_ID_ADPCM_IMA_QT;
                case ConteneurAudio::cafMp3:    return p->codec_id == AV_CODEC_ID_MP3;
                case ConteneurAudio::cafAlac:   if (p->codec_id != AV_CODEC_ID_ALAC) return false; break;
                default:                        if (p->codec_id == AV_CODEC_ID_AAC) return true; break;
            }

            if (p->codec_id != AV_CODEC_ID_ALAC)
                return false;

            // The frame length in the decoder's 36-byte header, after its size, tag and version.
            if (p->extradata == nullptr || p->extradata_size < 36)
                return false;

            const auto* o = p->extradata + 12;
            const auto longueurTrame = ((juce::uint32) o[0] << 24) | ((juce::uint32) o[1] << 16)
                                     | ((juce::uint32) o[2] << 8) | (juce::uint32) o[3];
            return longueurTrame > 0 && longueurTrame <= trameAlacMaxi;
        }

        bool ouvrirDecodeur()
        {
            const auto* s = format->streams[indexFlux];
            const auto id = s->codecpar->codec_id;
            const auto* decodeur = ff.avcodec_find_decoder_by_name (id == AV_CODEC_ID_AAC ? "aac"
                                                                    : id == AV_CODEC_ID_ALAC ? "alac"
                                                                    : id == AV_CODEC_ID_MP3 ? "mp3float"
                                                                                            : "adpcm_ima_qt");

            if (decodeur == nullptr || (codec = ff.avcodec_alloc_context3 (decodeur)) == nullptr
                || ff.avcodec_parameters_to_context (codec, s->codecpar) < 0)
                return false;

            // The packets' time base lets the decoder drop the encoder's delay and padding that
            // the demuxer marks on them.
            codec->pkt_timebase = s->time_base;

            AVDictionary* options = nullptr;
            ff.av_dict_set (&options, "codec_whitelist", codecsPermis, 0);
            const int r = ff.avcodec_open2 (codec, decodeur, &options);
            ff.av_dict_free (&options);

            paquet = ff.av_packet_alloc();
            trame = ff.av_frame_alloc();
            return r >= 0 && paquet != nullptr && trame != nullptr;
        }

        /** Decodes the first frame, whose rate and channels are the file's from then on. */
        bool premiereTrame()
        {
            const auto* t = trame;

            if (! decoderSuite (false) || t->sample_rate <= 0 || t->ch_layout.nb_channels < 1
                || ! formatEchantillonsConnu (t->format))
                return false;

            taux = (double) t->sample_rate;
            nCanaux = canauxDonnes = t->ch_layout.nb_channels;
            canauxAvant (t->ch_layout);

            if (adts)
            {
                // ADTS says nothing of the encoder's delay, but an AAC stream's first frame only
                // ever holds the overlap before the first real sample: every encoder's delay
                // is at least that long. Its length, an estimate: the stream states none.
                lus = disponibles;
                trames = flux->taille() / juce::jmax (7, octetsTrame) * (juce::int64) disponibles;
            }
            else
            {
                trames = longueurAnnoncee();

                // An MP4's duration is its edit list's: it ends the samples where the encoder's
                // padding begins, which the decoder alone would hand out.
                if (trames > 0)
                    restantes = trames;
            }

            return true;
        }

        /** The front left and right by the decoder's layout (the configuration's channels in
            its own order); the first two where it names neither. */
        void canauxAvant (const AVChannelLayout& disposition)
        {
            const int g = ff.av_channel_layout_index_from_channel (&disposition, AV_CHAN_FRONT_LEFT);
            const int d = ff.av_channel_layout_index_from_channel (&disposition, AV_CHAN_FRONT_RIGHT);

            if (nCanaux >= 2 && g >= 0 && d >= 0)
            {
                gauche = g;
                droite = d;
            }
            else
            {
                gauche = 0;
                droite = nCanaux >= 2 ? 1 : 0;
            }
        }

        /** The stream's duration after its edits (the shorter of its media header's and its
            edit list's), or the movie's where that is longer: a media header may state less than
            the edit list and the samples hold, and would end the reading early. The movie's
            counts in its own coarser time scale, hence the margin. 0 when neither is stated. */
        juce::int64 longueurAnnoncee() const
        {
            const auto* s = format->streams[indexFlux];
            double secondes = 0.0;

            if (s->duration != AV_NOPTS_VALUE && s->duration > 0 && s->time_base.num > 0 && s->time_base.den > 0)
                secondes = (double) s->duration * (double) s->time_base.num / (double) s->time_base.den;

            if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            {
                const auto film = (double) format->duration / (double) AV_TIME_BASE;

                if (film > secondes + margeDureeFilmS)
                    secondes = film;
            }

            return (juce::int64) std::llround (juce::jlimit (0.0, 1.0e15, secondes * taux));
        }

        /** The next frame with samples into `trame`; false at the end (fini) or on a broken
            stream (enPanne). A frame of another rate, channel count or sample format ends the
            samples, as a new stream glued behind the first would. */
        bool decoderSuite (bool formatFixe = true)
        {
            lus = disponibles = 0;

            for (;;)
            {
                ff.av_frame_unref (trame);
                const int r = ff.avcodec_receive_frame (codec, trame);

                if (r == 0 && trame->nb_samples > 0)
                {
                    // A change the measure cannot follow: not the samples' end.
                    if (formatFixe && (trame->sample_rate != (int) taux || trame->ch_layout.nb_channels != nCanaux
                                       || trame->format != formatTrames))
                        return panne();

                    formatTrames = trame->format;
                    disponibles = trame->nb_samples;
                    paquetsVides = 0;
                    return true;
                }

                if (r == AVERROR_EOF)
                {
                    fini = true;
                    return false;
                }

                // Anything but a request for more input is a damaged packet: its samples are lost,
                // the next packets decode.
                if (r != AVERROR (EAGAIN) && ++paquetsVides > paquetsVidesMaxi)
                    return panne();

                if (r == AVERROR (EAGAIN) && ! envoyerPaquet())
                    return false;
            }
        }

        /** The next packet of the stream to the decoder; at the end, the decoder's last frames. */
        bool envoyerPaquet()
        {
            if (vidage)
            {
                fini = true;   // the decoder wants input after its flush: nothing more comes
                return false;
            }

            for (;;)
            {
                if (++paquetsVides > paquetsVidesMaxi)
                    return panne();

                const int r = ff.av_read_frame (format, paquet);

                if (r == AVERROR_EOF)
                {
                    vidage = true;
                    return ff.avcodec_send_packet (codec, nullptr) >= 0 || finir();
                }

                if (r < 0)
                    return panne();

                const bool notre = paquet->stream_index == indexFlux;

                // An edit list that plays the track's own packets again (a million edits of one
                // tick each) would have us measure a few frames over and over: the file is not
                // one programme read once.
                if (notre && paquet->pos >= 0)
                {
                    if (paquet->pos < dernierePosition)
                    {
                        ff.av_packet_unref (paquet);
                        return panne();
                    }

                    dernierePosition = paquet->pos;
                }

                const int e = notre ? ff.avcodec_send_packet (codec, paquet) : 0;
                ff.av_packet_unref (paquet);

                if (notre && e >= 0)
                    return true;
            }
        }

        std::int64_t dernierePosition = -1;     // bytes, of our stream's last packet

        bool panne()
        {
            enPanne = true;
            return false;
        }

        bool finir()
        {
            fini = true;
            return false;
        }

        /** k frames of one channel of the current frame, from its first unread one, as floats. */
        void copier (int canal, float* destination, int k) const
        {
            const bool plan = trame->format == AV_SAMPLE_FMT_FLTP || trame->format == AV_SAMPLE_FMT_S16P
                           || trame->format == AV_SAMPLE_FMT_S32P;
            const int pas = plan ? 1 : nCanaux;
            const auto* source = plan ? trame->extended_data[canal] : trame->extended_data[0];
            const auto debut = (size_t) lus * (size_t) pas + (size_t) (plan ? 0 : canal);

            switch (trame->format)
            {
                case AV_SAMPLE_FMT_FLTP: case AV_SAMPLE_FMT_FLT:
                    convertir<float> (source + debut * sizeof (float), pas, destination, k, 1.0f);
                    break;
                case AV_SAMPLE_FMT_S16P: case AV_SAMPLE_FMT_S16:
                    convertir<int16_t> (source + debut * sizeof (int16_t), pas, destination, k, 1.0f / 32768.0f);
                    break;
                default:
                    convertir<int32_t> (source + debut * sizeof (int32_t), pas, destination, k, 1.0f / 2147483648.0f);
                    break;
            }
        }

        const FonctionsFfmpeg& ff;
        std::unique_ptr<FluxLecture> flux;
        ConteneurAudio conteneur;
        int configurationAdts = 0, octetsTrame = 0;
        int gauche = 0, droite = 1;
        AVIOContext* avio = nullptr;
        AVFormatContext* format = nullptr;
        AVCodecContext* codec = nullptr;
        AVPacket* paquet = nullptr;
        AVFrame* trame = nullptr;           // the frame being handed out
        int indexFlux = -1;

        double taux = 0.0;
        int nCanaux = 0, formatTrames = AV_SAMPLE_FMT_NONE;
        int canauxDonnes = 0;               // nCanaux, or 1 for a mono stream the decoder widened
        juce::int64 trames = 0;
        juce::int64 restantes = -1;         // frames still to hand out; -1 when the file states none
        bool adts = false;

        int lus = 0, disponibles = 0;       // sample frames of `trame` handed out, and held
        int paquetsVides = 0;               // in a row
        bool vidage = false, fini = false, enPanne = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecodeurFfmpeg)
    };
}

//==============================================================================
namespace
{
    /** Whether a mono stream that the decoder widened really carries parametric stereo: its two
        channels differ somewhere. Without it they are the same samples, and measuring both would
        read the mono 3 LU louder than the same samples in any other file. A second decoder looks
        as far as its first block that is not silence (stereo shows from the start, but silence
        is the same on both sides), and no further than a bounded span, so that opening stays
        quick. */
    bool stereoParametrique (const FonctionsFfmpeg& ff, const juce::File& fichier, ConteneurTrouve conteneur)
    {
        DecodeurFfmpeg sonde (ff, fichier, conteneur);

        if (! sonde.ouvrir())
            return false;

        constexpr double secondesMaxi = 20.0;
        const auto maxi = (juce::int64) (sonde.frequence() * secondesMaxi);
        std::vector<float> g ((size_t) LectureReference::tailleBloc), d ((size_t) LectureReference::tailleBloc);

        for (juce::int64 lues = 0; lues < maxi;)
        {
            const int n = sonde.lire (g.data(), d.data(), LectureReference::tailleBloc);

            if (n <= 0)
                return false;

            if (! std::equal (g.begin(), g.begin() + n, d.begin()))
                return true;

            if (std::any_of (g.begin(), g.begin() + n, [] (float x) { return x != 0.0f; }))
                return false;

            lues += n;
        }

        return false;
    }
}

std::unique_ptr<DecodeurReference> ouvrirDecodeurFfmpeg (const juce::File& fichier, ConteneurTrouve conteneur)
{
    switch (conteneur.conteneur)
    {
        case ConteneurAudio::iso: case ConteneurAudio::adts:
        case ConteneurAudio::cafAlac: case ConteneurAudio::cafIma4: case ConteneurAudio::cafMp3:
            break;
        default:
            return {};
    }

    const auto* ff = fonctionsFfmpeg();

    if (ff == nullptr)
        return {};

    auto d = std::make_unique<DecodeurFfmpeg> (*ff, fichier, conteneur);

    if (! d->ouvrir())
        return {};

    if (d->elargiParLeDecodeur() && ! stereoParametrique (*ff, fichier, conteneur))
        d->donnerEnMono();

    return d;
}

std::unique_ptr<DecodeurReference> ouvrirDecodeurFfmpeg (const juce::File& fichier)
{
    juce::FileInputStream flux (fichier);

    if (! flux.openedOk())
        return {};

    const auto lire = [&flux] (std::uint64_t position, std::uint8_t* destination, std::size_t n) -> std::size_t
    {
        return flux.setPosition ((juce::int64) position) ? (std::size_t) juce::jmax (0, flux.read (destination, (int) n)) : 0;
    };

    return ouvrirDecodeurFfmpeg (fichier, trouverConteneur (lire, (std::uint64_t) juce::jmax ((juce::int64) 0, flux.getTotalLength())));
}
