#include "DecodeurFfmpeg.h"

#include "BibliothequesFfmpeg.h"
#include "LectureReference.h"
#include "SignatureAudio.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
    // Only what the window offers; anything else the file holds is never demuxed or decoded.
    constexpr const char* formatsPermis = "mov,mp4,m4a,3gp,3g2,mj2,aac";
    constexpr const char* codecsPermis = "aac,alac";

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

    // An ALAC decoder sizes its buffers by the frame length its header announces; real
    // encoders write 4096.
    constexpr juce::uint32 trameAlacMaxi = 65536;

    //==============================================================================
    int lireFlux (void* opaque, uint8_t* destination, int octets)
    {
        auto& flux = *static_cast<juce::InputStream*> (opaque);
        const int n = flux.read (destination, octets);
        return n > 0 ? n : AVERROR_EOF;
    }

    /** Like lseek, with AVSEEK_SIZE for the length. A position past the end is allowed: reads
        from there find the end, which is what a header pointing beyond the file should find. */
    int64_t chercherFlux (void* opaque, int64_t decalage, int origine)
    {
        auto& flux = *static_cast<juce::InputStream*> (opaque);
        const auto taille = flux.getTotalLength();

        if ((origine & AVSEEK_SIZE) != 0)
            return taille >= 0 ? taille : AVERROR (ENOSYS);

        int64_t base = 0;

        switch (origine & ~AVSEEK_FORCE)
        {
            case SEEK_SET:  base = 0; break;
            case SEEK_CUR:  base = flux.getPosition(); break;
            case SEEK_END:  base = taille; break;
            default:        return AVERROR (EINVAL);
        }

        int64_t cible = 0;

        if (base < 0 || __builtin_add_overflow (base, decalage, &cible) || cible < 0 || ! flux.setPosition (cible))
            return AVERROR (EINVAL);

        return cible;
    }

    /** The demuxer's way to open another file (an MP4's data references, a playlist's entries). */
    int refuserOuverture (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        return AVERROR (EPERM);
    }

    /** What the first bytes make of the file, as the reference thread's gate reads them. */
    ConteneurAudio conteneurSelonEntete (juce::InputStream& flux)
    {
        uint8_t o[12] {};
        const auto n = juce::jmax (0, flux.read (o, (int) sizeof (o)));
        flux.setPosition (0);
        return conteneurAnnonce (o, (size_t) n);
    }

    /** The ADTS frames of a stream, from header to header, for its length: the container
        states none, and the caller reads no further than the length says. Where the chain
        breaks (damage, a tag) the walk looks for the next header byte by byte, so the count
        errs on the long side, never the short one. Read in large blocks: a file of garbage
        behind one good frame is walked at memory speed. */
    juce::int64 tramesAdts (const juce::File& fichier)
    {
        juce::FileInputStream flux (fichier);

        if (! flux.openedOk())
            return 0;

        std::vector<uint8_t> tampon (65536);
        juce::int64 n = 0, debutTampon = 0, p = 0;
        int dansTampon = 0;

        for (;;)
        {
            if (p + 6 > debutTampon + dansTampon)
            {
                if (! flux.setPosition (p))
                    break;

                dansTampon = juce::jmax (0, flux.read (tampon.data(), (int) tampon.size()));
                debutTampon = p;

                if (dansTampon < 6)
                    break;
            }

            const auto* o = tampon.data() + (p - debutTampon);
            const int longueur = ((o[3] & 3) << 11) | (o[4] << 3) | (o[5] >> 5);

            if (o[0] == 0xff && (o[1] & 0xf6) == 0xf0 && longueur >= 7)
            {
                ++n;
                p += longueur;
            }
            else
            {
                ++p;
            }
        }

        return n;
    }

    //==============================================================================
    /** Walks an MP4's boxes down to the sample tables; false when one of them counts more
        samples than the file can hold. The demuxer builds its index, 24 bytes a sample, from
        the counts alone, before a single sample is read; a table stored in the file bounds
        itself, a count without one does not. Every real AAC or ALAC packet takes more than two
        bytes. */
    bool tablesPlausibles (const juce::File& fichier)
    {
        juce::FileInputStream fichierFlux (fichier);

        if (! fichierFlux.openedOk())
            return false;

        juce::BufferedInputStream flux (fichierFlux, 65536);
        const auto octets = juce::jmax ((juce::int64) 0, flux.getTotalLength());
        const auto echantillonsMaxi = (juce::uint64) octets / 2;
        int boites = 0;

        const auto lire = [&flux] (juce::int64 position, uint8_t* o, int n)
        {
            return flux.setPosition (position) && flux.read (o, n) == n;
        };

        const auto mot = [&lire] (juce::int64 position) -> juce::uint64
        {
            uint8_t o[4] {};
            return lire (position, o, 4) ? ((juce::uint64) o[0] << 24) | ((juce::uint64) o[1] << 16) | ((juce::uint64) o[2] << 8) | o[3]
                                         : 0;
        };

        std::function<bool (juce::int64, juce::int64, int)> parcourir = [&] (juce::int64 debut, juce::int64 fin, int profondeur)
        {
            for (juce::int64 p = debut; p + 8 <= fin;)
            {
                uint8_t e[8] {};

                if (++boites > 100000 || ! lire (p, e, 8))
                    return true;

                auto taille = (juce::int64) mot (p);
                juce::int64 entete = 8;

                if (taille == 1)
                {
                    taille = (juce::int64) ((mot (p + 8) << 32) | mot (p + 12));
                    entete = 16;
                }
                else if (taille == 0)
                {
                    taille = fin - p;
                }

                // A box that does not fit ends the walk of its level, as it ends the demuxer's.
                if (taille < entete || taille > fin - p)
                    return true;

                const auto est = [&e] (const char* t) { return std::memcmp (e + 4, t, 4) == 0; };

                if (est ("moov") || est ("trak") || est ("mdia") || est ("minf") || est ("stbl") || est ("moof") || est ("traf"))
                {
                    if (profondeur < 8 && ! parcourir (p + entete, p + taille, profondeur + 1))
                        return false;
                }
                else if (est ("stsz"))
                {
                    // One size for every sample, and a count: nothing in the file backs it.
                    const auto unique = mot (p + entete + 4), n = mot (p + entete + 8);

                    if (unique != 0 && n * juce::jmax (unique, (juce::uint64) 2) > (juce::uint64) octets)
                        return false;
                }
                else if (est ("trun"))
                {
                    // Its entries may hold no field at all.
                    if (mot (p + entete + 4) > echantillonsMaxi)
                        return false;
                }
                else if (est ("stsc"))
                {
                    const auto n = (juce::int64) mot (p + entete + 4);

                    for (juce::int64 i = 0; i < n && entete + 8 + 12 * (i + 1) <= taille; ++i)
                        if (mot (p + entete + 8 + 12 * i + 4) > echantillonsMaxi)
                            return false;
                }

                p += taille;
            }

            return true;
        };

        return parcourir (0, octets, 0);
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
        DecodeurFfmpeg (const FonctionsFfmpeg& f, std::unique_ptr<juce::FileInputStream> fl)
            : ff (f), flux (std::move (fl))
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

            // Only the demuxer the bytes call for sees the file.
            const auto conteneur = conteneurSelonEntete (*flux);
            adts = conteneur == ConteneurAudio::adts;

            if ((conteneur != ConteneurAudio::iso && ! adts) || (! adts && ! tablesPlausibles (flux->getFile())))
                return false;

            const auto* demuxeur = ff.av_find_input_format (adts ? "aac" : "mov");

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

        int lire (float* gauche, float* droite, int n) override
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

                copier (0, gauche + ecrits, k);

                if (droite != nullptr)
                    copier (canauxDonnes >= 2 ? 1 : 0, droite + ecrits, k);

                lus += k;
                ecrits += k;
            }

            return ecrits;
        }

        /** FFmpeg's AAC decoder widens a mono HE-AAC stream to two channels from its first
            frame, in case parametric stereo comes. */
        bool elargiParLeDecodeur() const
        {
            return nCanaux == 2 && format->streams[indexFlux]->codecpar->ch_layout.nb_channels == 1;
        }

        /** From now on the left channel alone is handed out. */
        void donnerEnMono()   { canauxDonnes = 1; }

    private:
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

            const auto* p = format->streams[indexFlux]->codecpar;

            if (p->codec_id == AV_CODEC_ID_AAC)
                return true;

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
            const auto* decodeur = ff.avcodec_find_decoder_by_name (s->codecpar->codec_id == AV_CODEC_ID_AAC ? "aac" : "alac");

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

            if (adts)
            {
                // ADTS says nothing of the encoder's delay, but an AAC stream's first frame only
                // ever holds the overlap before the first real sample: every encoder's delay
                // is at least that long.
                lus = disponibles;
                trames = juce::jlimit ((juce::int64) 1, plafondTaille(),
                                       (tramesAdts (flux->getFile()) - 1) * (juce::int64) disponibles);
            }
            else
            {
                trames = longueurAnnoncee();

                // An MP4's duration is its edit list's: it ends the samples where the encoder's
                // padding begins, which the decoder alone would hand out.
                if (dureeDuFlux)
                    restantes = trames;
            }

            return true;
        }

        juce::int64 plafondTaille() const
        {
            return juce::jmax ((juce::int64) 1, flux->getTotalLength()) * LectureReference::tramesParOctetMaxi;
        }

        /** The stream's duration after its edits; else the container's; else what the file's
            size can hold. */
        juce::int64 longueurAnnoncee()
        {
            const auto* s = format->streams[indexFlux];
            double secondes = -1.0;

            dureeDuFlux = s->duration != AV_NOPTS_VALUE && s->duration > 0 && s->time_base.num > 0 && s->time_base.den > 0;

            if (dureeDuFlux)
                secondes = (double) s->duration * (double) s->time_base.num / (double) s->time_base.den;
            else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
                secondes = (double) format->duration / (double) AV_TIME_BASE;

            const auto plafond = plafondTaille();

            if (secondes <= 0.0)
                return plafond;

            return juce::jlimit ((juce::int64) 1, plafond, (juce::int64) std::llround (juce::jmin (secondes * taux, 1.0e15)));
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
                    if (formatFixe && (trame->sample_rate != (int) taux || trame->ch_layout.nb_channels != nCanaux
                                       || trame->format != formatTrames))
                    {
                        fini = true;
                        return false;
                    }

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
                const int e = notre ? ff.avcodec_send_packet (codec, paquet) : 0;
                ff.av_packet_unref (paquet);

                if (notre && e >= 0)
                    return true;
            }
        }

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
        std::unique_ptr<juce::FileInputStream> flux;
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
        bool adts = false, dureeDuFlux = false;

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
    bool stereoParametrique (const FonctionsFfmpeg& ff, const juce::File& fichier)
    {
        auto flux = std::make_unique<juce::FileInputStream> (fichier);

        if (! flux->openedOk())
            return false;

        DecodeurFfmpeg sonde (ff, std::move (flux));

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

std::unique_ptr<DecodeurReference> ouvrirDecodeurFfmpeg (const juce::File& fichier)
{
    const auto* ff = fonctionsFfmpeg();

    if (ff == nullptr)
        return {};

    auto flux = std::make_unique<juce::FileInputStream> (fichier);

    if (! flux->openedOk())
        return {};

    auto d = std::make_unique<DecodeurFfmpeg> (*ff, std::move (flux));

    if (! d->ouvrir())
        return {};

    if (d->elargiParLeDecodeur() && ! stereoParametrique (*ff, fichier))
        d->donnerEnMono();

    return d;
}
